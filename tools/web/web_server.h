#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "web_game.h"

namespace httplib {
class Server;
}

struct TWebServerSettings {
  std::string Host = "127.0.0.1";
  int Port = 8080;         // 0: any free port
  int MaxGames = 4;        // games open at once, each with its brain processes
  double IdleSeconds = 600;  // a game without a request for this long is closed
};

// The page and its API: small JSON requests, the state polled by the page.
class TWebServer {
 public:
  TWebServer(const TWebSettings& games, const TWebServerSettings& server);
  ~TWebServer();
  // Binds the socket; the port actually bound (for port 0), or -1.
  int Bind();
  // Serves until Stop.
  void Run();
  void Stop();

 private:
  void Routes();
  std::shared_ptr<TWebGame> Find(const std::string& id);
  void CloseIdle();

  const TWebSettings& Games;
  const TWebServerSettings& ServerSettings;
  std::unique_ptr<httplib::Server> Http;
  std::mutex Lock;
  std::map<std::string, std::shared_ptr<TWebGame>> Open;
  std::thread Reaper;
  std::mutex ReaperLock;
  std::condition_variable ReaperWake;
  bool Stopping = false;
};
