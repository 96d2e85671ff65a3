#pragma once
// The mirror itself: a loopback HTTP/1.1 forward proxy that answers every address of the picture
// table with a picture (or with the fault its scenario asks for) and refuses to tunnel.
//
// cpp-httplib parses the requests and writes the answers. The mirror keeps the connection loop for
// itself, though, because several faults it plays need the socket: closing without an answer,
// closing after the headers, or in the middle of the body.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "tools/picture-mirror/AddressBook.h"
#include "tools/picture-mirror/PictureSource.h"
#include "tools/picture-mirror/RequestLog.h"
#include "tools/picture-mirror/Scenario.h"

namespace mirror {

class MirrorServer : public httplib::Server {
 public:
  // scenarioPath may be empty (every index gets its picture).
  MirrorServer(AddressBook book, PictureSource& pictures, RequestLog& log, std::string scenarioPath);

  // Binds 127.0.0.1:port, or a free port for 0; returns the port, or -1.
  int BindLoopback(int port);
  // Ends the listening loop and cuts stalls and open connections short. Any thread.
  void Shutdown();
  // From now on only requests whose Proxy-Authorization carries these Basic credentials are
  // answered; every other gets 407. Call before listening.
  void RequireProxyCredentials(const std::string& user, const std::string& password);

 private:
  bool process_and_close_socket(socket_t sock) override;
  HandlerResponse Handle(const httplib::Request& req, httplib::Response& res);
  void AnswerPicture(int index, httplib::Response& res);
  void Answer(const Reply& reply, int index, httplib::Response& res);
  bool Authorized(const httplib::Request& req) const;
  Scenario CurrentScenario();
  int CountAttempt(int index);
  bool StallFor(double seconds);

  AddressBook m_book;
  PictureSource& m_pictures;
  RequestLog& m_log;
  std::string m_scenarioPath;
  std::string m_proxyToken;  // base64 of "user:password"; empty: no credentials asked for

  std::mutex m_mutex;
  std::map<int, int> m_attempts;        // requests seen per index
  std::set<std::string> m_reportedBad;  // scenario lines already complained about
  std::condition_variable m_wake;
  std::atomic<bool> m_stopping{false};
};

}  // namespace mirror
