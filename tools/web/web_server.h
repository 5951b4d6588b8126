#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "web_game.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace kavrin::web {

struct TWebServerSettings {
  std::string Host = "127.0.0.1";
  int Port = 8080;              // 0: any free port
  std::vector<std::string> AllowHosts;  // more Host names to answer to (for a wildcard address)
  int MaxGames = 4;             // games open at once, each with its brain processes
  double PollTimeoutSeconds = 30;  // a game whose page has not polled for this long is closed
  int MaxSolves = 2;            // solvers running at once over the server
  size_t MaxBodyBytes = 1 << 20;
};

// The page and its API: small JSON requests, the state polled by the page.
// Only the server's own page may use it: every request must name the
// server's own address as its Host, and every request that changes
// something must come from the page (its Origin, or the token the page
// read from /api/config, which no other site can read).
class TWebServer {
 public:
  TWebServer(const TWebSettings& games, const TWebServerSettings& server);
  ~TWebServer();
  // Binds the socket; the port actually bound (for port 0), or -1.
  int Bind();
  // Serves until Stop.
  void Run();
  // Asks the server to stop; safe in a signal handler. Within a tenth of a
  // second every game is closed (which also answers waiting polls and ends
  // the brains) and the serving ends.
  void Stop();

 private:
  // A route's handler gets the request, the answer, and the game id its
  // path names (empty for the paths without one).
  using THandler = std::function<void(const httplib::Request&, httplib::Response&, const std::string& id)>;
  struct TRoute {
    std::regex Path;
    std::string Method;
    THandler Handler;
  };
  // The route Admit found for the request this thread serves.
  struct TMatched {
    const TRoute* Route = nullptr;
    std::string Id;
  };
  static thread_local TMatched Matched;
  void Routes();
  void Get(const std::string& path, THandler handler);
  void Post(const std::string& path, THandler handler);
  // The checks every request passes before its route; false when it has
  // been answered with a refusal.
  bool Admit(const httplib::Request& req, httplib::Response& res);
  std::shared_ptr<TWebGame> Find(const std::string& id);
  std::shared_ptr<TWebGame> Remove(const std::string& id);
  void CloseIdle();
  void CloseAll();

  const TWebSettings& Games;
  const TWebServerSettings& ServerSettings;
  std::unique_ptr<httplib::Server> Http;
  std::vector<TRoute> Table;
  std::vector<std::string> Hosts;  // the Host values answered, once the port is bound
  std::string Token;
  TSolveSlots Solves;
  std::mutex Lock;
  std::map<std::string, std::shared_ptr<TWebGame>> Open;
  int Starting = 0;  // games counted against the bound, not yet open
  // The pages waiting for a slot, the first come first; a ticket not asked
  // with for a while is dropped (its page went away).
  struct TTicket {
    std::string Id;
    std::chrono::steady_clock::time_point Seen;
  };
  std::deque<TTicket> Queue;
  std::atomic<int> WaitingPolls{0};
  std::thread Reaper;
  std::mutex ReaperLock;
  std::condition_variable ReaperWake;
  bool Stopping = false;
  std::atomic<bool> StopAsked{false};
};

}  // namespace kavrin::web
