#pragma once
// For the test programs of tests/support/QtTestMain.cpp that must set Qt up before their
// QApplication exists (the offscreen platform reads its screens from a file named in
// QT_QPA_PLATFORM). Declared at namespace scope, an object of this kind only records the function;
// the test main calls it once the command line has been read, just before it makes the
// application, and never when the tests are only listed, so nothing is written then.

namespace lumastra_test {

class BeforeTheApplication {
 public:
  explicit BeforeTheApplication(void (*prepare)());
};

}  // namespace lumastra_test
