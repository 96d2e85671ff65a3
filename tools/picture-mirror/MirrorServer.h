#pragma once
// The mirror itself: a loopback HTTP/1.1 forward proxy that answers every address of the picture
// table with a picture (or with the fault its scenario asks for) and refuses to tunnel.
//
// Connections come in through the door (HeadGate.h), which reads first heads on one thread under a
// size bound, a deadline and a cap on waiting connections, and refuses those without the run's
// credentials there. A connection let in gets a thread of its own, which answers its requests and
// may stall on purpose for a fault; the mirror writes its answers to the socket itself, because
// several faults need it: closing without an answer, closing after the headers or in the middle of
// the body, bodies that never end.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "tools/picture-mirror/AddressBook.h"
#include "tools/picture-mirror/Answer.h"
#include "tools/picture-mirror/HeadGate.h"
#include "tools/picture-mirror/PictureSource.h"
#include "tools/picture-mirror/RequestHead.h"
#include "tools/picture-mirror/RequestLog.h"
#include "tools/picture-mirror/Scenario.h"

namespace mirror {

class MirrorServer {
 public:
  // scenarioPath may be empty (every index gets its picture).
  MirrorServer(AddressBook book, PictureSource& pictures, RequestLog& log, std::string scenarioPath);
  ~MirrorServer();
  MirrorServer(const MirrorServer&) = delete;
  MirrorServer& operator=(const MirrorServer&) = delete;

  // Binds 127.0.0.1:port, or a free port for 0; returns the port, or -1.
  int BindLoopback(int port);
  // From now on only requests whose Proxy-Authorization carries these Basic credentials are
  // answered; every other gets 407. Call before serving.
  void RequireProxyCredentials(const std::string& user, const std::string& password);
  // The door's bounds (GateLimits has the defaults). Call before serving.
  void LimitHeads(const GateLimits& limits) { m_limits = limits; }

  // Serves until Shutdown (at once if it came first); when it returns, every connection has ended.
  // False when the door failed.
  bool Serve();
  // Ends serving and cuts stalls and open connections short. Any thread.
  void Shutdown();

 private:
  std::optional<std::string> Judge(const RequestHeader& req) const;
  void Admit(int sock, std::unique_ptr<RequestHead> head);
  void ServeConnection(int sock, std::unique_ptr<RequestHead> head);
  Answer Handle(const RequestHeader& req, int sock);
  Answer Respond(const Reply& reply, int index, int sock);
  Answer PictureAnswer(int index);
  bool Authorized(const RequestHeader& req) const;
  Scenario CurrentScenario();
  int CountAttempt(int index);
  bool StallFor(double seconds);

  AddressBook m_book;
  PictureSource& m_pictures;
  RequestLog& m_log;
  std::string m_scenarioPath;
  std::string m_proxyToken;  // base64 of "user:password"; empty: no credentials asked for
  GateLimits m_limits;
  int m_listener = -1;

  std::mutex m_mutex;
  std::map<int, int> m_attempts;        // requests seen per index
  std::set<std::string> m_reportedBad;  // scenario lines already complained about
  std::condition_variable m_wake;       // stalls
  std::condition_variable m_ended;      // connection threads
  int m_connections = 0;                // connection threads running
  HeadGate* m_gate = nullptr;           // while serving
  std::atomic<bool> m_stopping{false};
};

}  // namespace mirror
