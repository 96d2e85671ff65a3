#pragma once
// The mirror itself: a loopback HTTP/1.1 forward proxy that answers every address of the picture
// table with a picture and refuses to tunnel. In the test mirror a lab (Lab.h) sees every request
// and answers the picture requests instead, with the faults tests ask for.
//
// Connections come in through the door (HeadGate.h), which reads first heads on one thread under a
// size bound, a deadline and a cap on waiting connections, and refuses those without the run's
// credentials there. A connection let in gets a thread of its own, which answers its requests (and
// in the lab may stall on purpose for a fault); the mirror writes its answers to the socket itself,
// because several faults need it: closing without an answer, closing after the headers or in the
// middle of the body, bodies that never end.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tools/picture-mirror/AddressBook.h"
#include "tools/picture-mirror/Answer.h"
#include "tools/picture-mirror/HeadGate.h"
#include "tools/picture-mirror/Lab.h"
#include "tools/picture-mirror/PictureSource.h"
#include "tools/picture-mirror/RequestHead.h"

namespace mirror {

class MirrorServer {
 public:
  // lab may be null (the shipped mirror: every index gets its picture); it outlives the server.
  MirrorServer(AddressBook book, PictureSource& pictures, Lab* lab = nullptr);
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
  // False, with the reason in why, when the door could not be opened or failed.
  bool Serve(std::string* why);
  // Ends serving and cuts stalls and open connections short. Any thread.
  void Shutdown();

 private:
  std::optional<std::string> Judge(const RequestHeader& req) const;
  void Admit(int sock, std::unique_ptr<RequestHead> head);
  void ServeConnection(int sock, std::unique_ptr<RequestHead> head);
  Answer Handle(const RequestHeader& req, int sock);
  Answer PictureAnswer(int index);
  bool Authorized(const RequestHeader& req) const;
  bool StallFor(double seconds);

  AddressBook m_book;
  PictureSource& m_pictures;
  Lab* m_lab;
  std::string m_proxyToken;  // base64 of "user:password"; empty: no credentials asked for
  GateLimits m_limits;
  int m_listener = -1;

  std::mutex m_mutex;
  std::condition_variable m_wake;   // stalls
  std::condition_variable m_ended;  // connection threads
  int m_connections = 0;            // connection threads running
  HeadGate* m_gate = nullptr;       // while serving
  std::atomic<bool> m_stopping{false};
};

}  // namespace mirror
