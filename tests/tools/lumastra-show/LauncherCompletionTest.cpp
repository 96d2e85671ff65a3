// The bash completion of lumastra-show as bash-completion loads it: the options from the
// launcher's own --help, nothing after --delay, files and folders for a PATH and for --start-at.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/Desktop.h"
#include "tests/support/Scratch.h"

namespace {

namespace fs = std::filesystem;

struct CompletionCase {
  const char* name;
  std::string line;      // what is typed, the cursor at its end
  std::string expected;  // the completions, sorted, one a line
};

class LauncherCompletion : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(LauncherCompletion, OffersWhatFitsThere) {
  const fs::path scratch = lumastra_test::MakeScratchFolder("lumastra-completion");
  fs::create_directories(scratch / "pictures");
  std::ofstream(scratch / "photo.jpg") << "x";
  // bash-completion's loader has its helpers in place when a completion runs; so does this.
  const std::string script =
      "source /usr/share/bash-completion/bash_completion && source \"$COMPLETION\" && cd \"$DIR\" && "
      "COMP_LINE=$LINE && COMP_POINT=${#LINE} && read -ra COMP_WORDS <<< \"$LINE\" && "
      "{ [[ $LINE != *' ' ]] || COMP_WORDS+=(''); } && COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && "
      "_lumastra_show lumastra-show \"${COMP_WORDS[-1]}\" \"${COMP_WORDS[-2]}\" && "
      "printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  const std::string out =
      e2e::RunCommand({"/bin/bash", "-c", script},
                      {{"COMPLETION", LUMASTRA_COMPLETION},
                       {"DIR", scratch.string()},
                       {"LINE", GetParam().line},
                       {"PATH", fs::path(LUMASTRA_SHOW_PATH).parent_path().string() + ":/usr/bin:/bin"}});
  EXPECT_EQ(out, GetParam().expected);
  std::error_code ec;
  fs::remove_all(scratch, ec);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LauncherCompletion,
    ::testing::Values(CompletionCase{"options", "lumastra-show --",
                                     "--delay\n--help\n--null\n--resume\n--shuffle\n--start-at\n--version\n"},
                      CompletionCase{"one_option", "lumastra-show --sh", "--shuffle\n"},
                      CompletionCase{"no_file_for_a_delay", "lumastra-show --delay ", "\n"},
                      CompletionCase{"a_path", "lumastra-show --shuffle p", "photo.jpg\npictures\n"},
                      CompletionCase{"start_at", "lumastra-show --start-at ph", "photo.jpg\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
