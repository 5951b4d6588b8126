#include "web_server.h"

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <deque>
#include <random>
#include <system_error>

#include "text.h"
#include "web_assets.h"

namespace kavrin::web {

using manager::ValidUtf8;
using manager::TMatchMove;
using manager::TOpening;
using manager::TSgfGame;

thread_local TWebServer::TMatched TWebServer::Matched;

namespace {

const char* const Favicon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\">"
    "<rect width=\"32\" height=\"32\" rx=\"4\" fill=\"#d9a74a\"/>"
    "<path d=\"M8 4v24M16 4v24M24 4v24M4 8h24M4 16h24M4 24h24\" stroke=\"#5a3d12\" stroke-width=\"1.5\"/>"
    "<circle cx=\"16\" cy=\"16\" r=\"5.5\" fill=\"#111\"/><circle cx=\"24\" cy=\"8\" r=\"5.5\" fill=\"#f4f4f4\" "
    "stroke=\"#333\"/></svg>";

constexpr int FullRetryMs = 2000;
constexpr int LongestWaitMs = 25000;
// Polls that wait at the server for a change, at most; past them a poll
// waits ShortWaitMs, so that many hidden tabs cannot hold every thread.
constexpr int MostWaitingPolls = 64;
constexpr int ShortWaitMs = 1000;

// The threads that serve the connections. cpp-httplib gives each open
// connection a task that runs until the connection closes, so a fixed pool
// is held by as many slow or idle connections as it has threads, and the
// page itself then waits. Here a connection gets an idle thread or a new one,
// up to MostThreads; past that the connections wait in a queue of at most
// MostQueued, and past that the server stops accepting until there is room
// (the system's backlog holds them). A thread idle for IdleSeconds ends.
// With the read and keep-alive time-outs of the server, a connection that
// sends nothing holds its thread a few seconds at most.
class TConnectionThreads : public httplib::TaskQueue {
 public:
  static constexpr size_t MostThreads = 256;
  static constexpr size_t MostQueued = 1024;
  static constexpr int IdleSeconds = 10;

  ~TConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> task) override {
    std::unique_lock<std::mutex> lock(Mutex);
    Room.wait(lock, [&] { return Tasks.size() < MostQueued || Ending; });
    Tasks.push_back(std::move(task));
    JoinFinished();
    // Each waiting task needs an idle thread of its own: one woken for an
    // earlier task may not have taken it yet.
    if (Tasks.size() > Idle && Threads.size() < MostThreads) {
      ++Idle;  // the new thread counts as idle from here
      try {
        std::thread thread([this] { Serve(); });
        const std::thread::id id = thread.get_id();
        Threads.emplace(id, std::move(thread));
        return;
      } catch (const std::system_error&) {
        --Idle;  // no thread to be had now: the task waits for one that frees
      }
    }
    Work.notify_one();
  }

  void shutdown() override {
    std::map<std::thread::id, std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(Mutex);
      Ending = true;
      threads.swap(Threads);
      Finished.clear();
    }
    Work.notify_all();
    Room.notify_all();
    for (auto& [id, thread] : threads) thread.join();
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(Mutex);
    for (;;) {
      const bool work = Work.wait_for(lock, std::chrono::seconds(IdleSeconds), [&] { return !Tasks.empty() || Ending; });
      --Idle;
      if (!work || Tasks.empty()) break;
      std::function<void()> task = std::move(Tasks.front());
      Tasks.pop_front();
      Room.notify_one();
      lock.unlock();
      task();
      lock.lock();
      ++Idle;
    }
    if (!Ending) Finished.push_back(std::this_thread::get_id());
  }

  // The threads that ended by themselves, joined (under the lock).
  void JoinFinished() {
    for (const std::thread::id id : Finished) {
      const auto it = Threads.find(id);
      if (it == Threads.end()) continue;
      it->second.join();
      Threads.erase(it);
    }
    Finished.clear();
  }

  std::mutex Mutex;
  std::condition_variable Work, Room;
  std::deque<std::function<void()>> Tasks;
  std::map<std::thread::id, std::thread> Threads;
  std::vector<std::thread::id> Finished;
  size_t Idle = 0;
  bool Ending = false;
};

// A header set once: a second answer written over a first (an error after a
// failed handler) replaces it rather than adding another.
void SetHeader(httplib::Response& res, const std::string& name, const std::string& value) {
  res.headers.erase(name);
  res.set_header(name, value);
}

void ReplyJson(httplib::Response& res, int status, const TJson& body) {
  // The body first: should it fail, nothing of this answer is set yet.
  std::string text = body.dump();
  res.status = status;
  SetHeader(res, "Cache-Control", "no-store");
  res.set_content(std::move(text), "application/json");
}

void ReplyError(httplib::Response& res, int status, const std::string& error, int retryMs = 0) {
  if (retryMs > 0) SetHeader(res, "Retry-After", std::to_string((retryMs + 999) / 1000));
  ReplyJson(res, status, TErrorAnswer{error, retryMs});
}

std::string RandomHex(int bytes) {
  static std::mutex lock;
  static std::random_device device;
  static std::mt19937_64 random(device());
  std::lock_guard<std::mutex> guard(lock);
  std::string out;
  static const char* const Digits = "0123456789abcdef";
  for (int i = 0; i < bytes; ++i) {
    const unsigned value = unsigned(random() & 0xff);
    out += Digits[value >> 4];
    out += Digits[value & 15];
  }
  return out;
}

// cpp-httplib listens with a backlog of 5 connections, fixed when the
// library was built: a page's burst of requests, or a few tabs at once,
// overflows it, and the connections past it may be reset. The bound socket
// is told a longer one.
class THttpServer : public httplib::Server {
 public:
  void LongerBacklog() {
    const auto bound = svr_sock_.load();
    if (bound != INVALID_SOCKET) ::listen(bound, SOMAXCONN);
  }
};

// What the page may choose from, and the token its requests carry.
struct TConfigAnswer {
  std::vector<std::string> Brains;
  std::vector<TOpening> Openings;
  int MaxGames, PollTimeoutMs, MaxTurnMs, MaxSolveMs;
  bool Solver, Threats, Review;
  std::string Token;
};

void to_json(TJson& out, const TConfigAnswer& c) {
  TJson openings = TJson::array();
  for (const TOpening& opening : c.Openings) {
    TJson stones = TJson::array();
    for (const TMatchMove& m : opening) stones.push_back({m.X, m.Y});
    openings.push_back(stones);
  }
  out = TJson{{"brains", c.Brains},          {"openings", openings},
              {"maxGames", c.MaxGames},      {"pollTimeoutMs", c.PollTimeoutMs},
              {"maxTurnMs", c.MaxTurnMs},    {"maxSolveMs", c.MaxSolveMs},
              {"solver", c.Solver},          {"threats", c.Threats},
              {"review", c.Review},
              {"token", c.Token}};
}

}  // namespace

TWebServer::TWebServer(const TWebSettings& games, const TWebServerSettings& server)
    : Games(games),
      ServerSettings(server),
      Http(std::make_unique<THttpServer>()),
      Token(RandomHex(16)),
      Solves(server.MaxSolves) {
  // A thread per open connection, as many as are open up to a bound; a
  // page keeps one or two open while it polls (one may wait in a long
  // poll). A request on this machine comes whole at once: a connection that
  // pauses for seconds in its headers, or sits idle between requests, is
  // closed.
  Http->new_task_queue = [] { return new TConnectionThreads(); };
  Http->set_read_timeout(3, 0);
  Http->set_keep_alive_timeout(3);
  Http->set_keep_alive_max_count(1000);
  Http->set_payload_max_length(server.MaxBodyBytes);
  // SO_REUSEADDR only: a restart binds at once past the old connections'
  // TIME_WAIT, but without SO_REUSEPORT a second server cannot listen on a
  // port in use (the kernel would share the requests between the two).
  Http->set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  Routes();
  // Closes the games whose page has gone, and everything when asked to stop.
  Reaper = std::thread([this] {
    std::unique_lock<std::mutex> lock(ReaperLock);
    while (!Stopping) {
      ReaperWake.wait_for(lock, std::chrono::milliseconds(100));
      lock.unlock();
      if (StopAsked) {
        CloseAll();
        Http->stop();
      } else {
        CloseIdle();
      }
      lock.lock();
    }
  });
}

TWebServer::~TWebServer() {
  {
    std::lock_guard<std::mutex> lock(ReaperLock);
    Stopping = true;
  }
  ReaperWake.notify_all();
  Reaper.join();
  CloseAll();
  Http->stop();
}

void TWebServer::CloseAll() {
  std::map<std::string, std::shared_ptr<TWebGame>> games;
  {
    std::lock_guard<std::mutex> lock(Lock);
    games.swap(Open);
  }
  for (auto& [id, game] : games) game->Shutdown();
}

int TWebServer::Bind() {
  const int port = ServerSettings.Port == 0 ? Http->bind_to_any_port(ServerSettings.Host.c_str())
                   : Http->bind_to_port(ServerSettings.Host.c_str(), ServerSettings.Port) ? ServerSettings.Port
                                                                                          : -1;
  if (port < 0) return port;
  static_cast<THttpServer&>(*Http).LongerBacklog();
  // The names a browser sends as Host for this address and port; a page
  // of another site that resolves its own name to this address (DNS
  // rebinding) sends its own name and is refused.
  const std::string suffix = ":" + std::to_string(port);
  const std::string& host = ServerSettings.Host;
  const bool wildcard = host == "0.0.0.0" || host == "::";
  const bool v6 = host.find(':') != std::string::npos;
  if (!wildcard) Hosts.push_back((v6 ? "[" + host + "]" : host) + suffix);
  if (wildcard || host == "127.0.0.1" || host == "::1" || host == "localhost") {
    Hosts.push_back("localhost" + suffix);
    Hosts.push_back("127.0.0.1" + suffix);
    Hosts.push_back("[::1]" + suffix);
  }
  for (const std::string& name : ServerSettings.AllowHosts) Hosts.push_back(name + suffix);
  // A browser leaves the port out for 80.
  if (port == 80)
    for (size_t i = 0, n = Hosts.size(); i < n; ++i) Hosts.push_back(Hosts[i].substr(0, Hosts[i].size() - 3));
  return port;
}

void TWebServer::Run() { Http->listen_after_bind(); }

void TWebServer::Stop() { StopAsked = true; }

// Returns a copy of the pointer, so the caller can go on using the game after Lock is released,
// even if it is closed meanwhile. Null for an unknown id.
std::shared_ptr<TWebGame> TWebServer::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(Lock);
  const auto it = Open.find(id);
  return it == Open.end() ? nullptr : it->second;
}

std::shared_ptr<TWebGame> TWebServer::Remove(const std::string& id) {
  std::lock_guard<std::mutex> lock(Lock);
  const auto it = Open.find(id);
  if (it == Open.end()) return nullptr;
  std::shared_ptr<TWebGame> game = it->second;
  Open.erase(it);
  return game;
}

void TWebServer::CloseIdle() {
  std::vector<std::shared_ptr<TWebGame>> closed;
  {
    std::lock_guard<std::mutex> lock(Lock);
    for (auto it = Open.begin(); it != Open.end();) {
      if (it->second->IdleSeconds() > ServerSettings.PollTimeoutSeconds) {
        closed.push_back(it->second);
        it = Open.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The games end, and their brains with them, outside the lock; then the
  // log says so.
  for (const auto& game : closed) {
    game->Shutdown();
    std::printf("kavrin-web: game %s closed: its page stopped asking for it\n", game->Id.c_str());
  }
  std::fflush(stdout);
}

// The one routing table: a path pattern and method with its handler, in
// the order matched.
void TWebServer::Get(const std::string& path, THandler handler) {
  Table.push_back({std::regex(path), "GET", std::move(handler)});
}

void TWebServer::Post(const std::string& path, THandler handler) {
  Table.push_back({std::regex(path), "POST", std::move(handler)});
}

bool TWebServer::Admit(const httplib::Request& req, httplib::Response& res) {
  // The Host first: nothing at all for a name this server is not, nor for
  // a request that names two (which one a proxy on the way read is unknown).
  if (req.get_header_value_count("Host") > 1) {
    ReplyError(res, 400, "a request names one Host, not " + std::to_string(req.get_header_value_count("Host")));
    return false;
  }
  const std::string host = req.get_header_value("Host");
  if (std::find(Hosts.begin(), Hosts.end(), host) == Hosts.end()) {
    ReplyError(res, 403, "this server answers only to Host " + (Hosts.empty() ? "" : Hosts[0]) + ", not '" +
                             ValidUtf8(host) + "'");
    return false;
  }
  // The path as text: a request's path may hold any bytes once decoded.
  const std::string path = ValidUtf8(req.path);
  // The route, found once here for the whole request: a known path asked
  // the wrong way is told the right one.
  std::string allow;
  bool known = false;
  Matched = TMatched();
  const std::string method = req.method == "HEAD" ? "GET" : req.method;
  for (const TRoute& route : Table) {
    std::smatch parts;
    if (!std::regex_match(req.path, parts, route.Path)) continue;
    known = true;
    if (route.Method == method && !Matched.Route) Matched = {&route, parts.size() > 1 ? parts[1].str() : ""};
    if (allow.find(route.Method) == std::string::npos) allow += (allow.empty() ? "" : ", ") + route.Method;
  }
  if (!known) {
    ReplyError(res, 404, "no such page or request: " + path);
    return false;
  }
  if (!Matched.Route) {
    SetHeader(res, "Allow", allow);
    ReplyError(res, 405, ValidUtf8(req.method) + " " + path + " is not allowed; use " + allow);
    return false;
  }
  if (method != "POST") return true;
  // The body's length is checked before it is read, so that a body without
  // one does not keep the request waiting and a large one is not read.
  if (!req.has_header("Content-Length")) {
    res.set_header("Connection", "close");
    ReplyError(res, 411, "a request body needs a Content-Length");
    return false;
  }
  const std::string length = req.get_header_value("Content-Length");
  // Two lengths that differ would let a proxy and this server read the
  // body differently: refused, as is a sign (strtoull reads "-1" as huge).
  for (size_t i = 1; i < req.get_header_value_count("Content-Length"); ++i)
    if (req.get_header_value("Content-Length", i) != length) {
      res.set_header("Connection", "close");
      ReplyError(res, 400, "the request has two different Content-Length headers");
      return false;
    }
  char* end = nullptr;
  const unsigned long long bytes = std::strtoull(length.c_str(), &end, 10);
  if (length.empty() || !std::isdigit(static_cast<unsigned char>(length[0])) || *end != '\0') {
    res.set_header("Connection", "close");
    ReplyError(res, 400, "the Content-Length '" + ValidUtf8(length) + "' is not a number");
    return false;
  }
  if (bytes > ServerSettings.MaxBodyBytes) {
    res.set_header("Connection", "close");
    ReplyError(res, 413,
               "request body too large: " + std::to_string(bytes) + " bytes, at most " +
                   std::to_string(ServerSettings.MaxBodyBytes));
    return false;
  }
  // Changes only from the server's own page: its Origin, or the token it
  // was given (a beacon carries it in the query, as it cannot set headers).
  const bool sameOrigin = req.get_header_value("Origin") == "http://" + host;
  const bool token = req.get_header_value("X-Kavrin-Token") == Token || req.get_param_value("token") == Token;
  if (!sameOrigin && !token) {
    ReplyError(res, 403, "refused: this request did not come from kavrin-web's own page");
    return false;
  }
  return true;
}

void TWebServer::Routes() {
  httplib::Server& http = *Http;
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return Admit(req, res) ? httplib::Server::HandlerResponse::Unhandled : httplib::Server::HandlerResponse::Handled;
  });
  // The library reads the body of an admitted request and hands it here:
  // the route Admit found for it, on this same thread, answers.
  auto dispatch = [](const httplib::Request& req, httplib::Response& res) {
    Matched.Route->Handler(req, res, Matched.Id);
    Matched = TMatched();
  };
  http.Get(".*", dispatch);
  http.Post(".*", dispatch);

  // The page.
  auto serve = [](const char* name, const char* type) {
    return [name, type](const httplib::Request&, httplib::Response& res, const std::string&) {
      const TWebAsset* asset = WebAsset(name);
      res.set_content(std::string(asset->Data, asset->Size), type);
    };
  };
  Get("/", serve("index.html", "text/html; charset=utf-8"));
  Get("/style.css", serve("style.css", "text/css; charset=utf-8"));
  for (const char* script : {"app.js", "board.js", "panels.js", "review.js"})
    Get(std::string("/") + script, serve(script, "text/javascript; charset=utf-8"));
  for (const char* icon : {"/favicon.ico", "/favicon.svg"})
    Get(icon, [](const httplib::Request&, httplib::Response& res, const std::string&) { res.set_content(Favicon, "image/svg+xml"); });

  Get("/api/config", [this](const httplib::Request&, httplib::Response& res, const std::string&) {
    TConfigAnswer config{{}, Games.Openings, ServerSettings.MaxGames, int(ServerSettings.PollTimeoutSeconds * 1000),
                         Games.MaxTurnMs, Games.MaxSolveMs, !Games.Solver.empty(),
                         !Games.Solver.empty() && Games.SolverThreats, !Games.Reviewer.empty(),
                         Token};
    for (const TWebSettings::TBrain& brain : Games.Brains) config.Brains.push_back(brain.Name);
    ReplyJson(res, 200, config);
  });

  // A new game in a new slot.
  Post("/api/games", [this](const httplib::Request& req, httplib::Response& res, const std::string&) {
    TNewGame setup;
    std::string ticket;
    bool queue = false;
    try {
      const TJson body = ReadBody(req.body);
      setup = body.get<TNewGame>();
      ReadField(body, "ticket", ticket);
      ReadField(body, "queue", queue);
    } catch (const TBadRequest& e) {
      return ReplyError(res, 400, e.what());
    }
    // The slot is counted as taken from the check on, under the same lock,
    // while the game starts outside it: requests at the same moment cannot
    // all pass the check before any of them is counted.
    std::shared_ptr<TWebGame> game;
    {
      std::lock_guard<std::mutex> lock(Lock);
      // Pages that wait for a slot get it in the order they came: a request
      // that asks to queue gets a ticket, and a free slot goes to the oldest
      // ticket still asking.
      const auto now = std::chrono::steady_clock::now();
      std::erase_if(Queue, [&](const TTicket& t) { return now - t.Seen > std::chrono::milliseconds(3 * FullRetryMs); });
      auto mine = std::find_if(Queue.begin(), Queue.end(), [&](const TTicket& t) { return t.Id == ticket; });
      if (mine != Queue.end()) mine->Seen = now;
      const bool first = Queue.empty() || mine == Queue.begin();
      if (int(Open.size()) + Starting >= ServerSettings.MaxGames || !first) {
        if (mine == Queue.end() && queue) {
          Queue.push_back({RandomHex(8), now});
          mine = std::prev(Queue.end());
        }
        const size_t ahead = size_t(mine - Queue.begin());
        TJson answer = TErrorAnswer{"the server is full: " + std::to_string(ServerSettings.MaxGames) +
                                        (ServerSettings.MaxGames == 1 ? " game is" : " games are") +
                                        " open, the most it runs at once; one frees when its tab closes" +
                                        (ahead ? " (" + std::to_string(ahead) + " waiting before this page)" : ""),
                                    FullRetryMs};
        if (mine != Queue.end()) answer["ticket"] = mine->Id;
        SetHeader(res, "Retry-After", std::to_string(FullRetryMs / 1000));
        return ReplyJson(res, 503, answer);
      }
      if (mine != Queue.end()) Queue.erase(mine);
      ++Starting;
    }
    game = std::make_shared<TWebGame>(Games, Solves, RandomHex(8));
    const TReply reply = game->NewGame(setup);
    {
      std::lock_guard<std::mutex> lock(Lock);
      --Starting;
      if (reply.Status == 200) Open[game->Id] = game;
    }
    if (reply.Status != 200) {
      game->Shutdown();
      return ReplyError(res, reply.Status, reply.Error);
    }
    ReplyJson(res, 201, game->State(-1));
  });

  const std::string game = R"(/api/games/([0-9a-f]{1,32}))";
  const char* const Gone = "no such game: it was closed, or the server started anew";
  Get(game, [this, Gone](const httplib::Request& req, httplib::Response& res, const std::string& id) {
    const auto found = Find(id);
    if (!found) return ReplyError(res, 404, Gone);
    long since = -1;
    int waitMs = 0;
    if (req.has_param("since")) since = std::atol(req.get_param_value("since").c_str());
    if (req.has_param("wait")) waitMs = std::clamp(std::atoi(req.get_param_value("wait").c_str()), 0, LongestWaitMs);
    // A long wait takes one of the bounded places for waiting polls, and
    // gives it back on every way out.
    struct TPlace {
      std::atomic<int>* Count = nullptr;
      ~TPlace() {
        if (Count) --*Count;
      }
    } place;
    if (waitMs > ShortWaitMs) {
      if (++WaitingPolls <= MostWaitingPolls) place.Count = &WaitingPolls;
      else --WaitingPolls, waitMs = ShortWaitMs;
    }
    ReplyJson(res, 200, found->State(since, waitMs));
  });
  Get(game + "/sgf", [this, Gone](const httplib::Request&, httplib::Response& res, const std::string& id) {
    const auto found = Find(id);
    if (!found) return ReplyError(res, 404, Gone);
    res.set_header("Content-Disposition", "attachment; filename=\"kavrin-game.sgf\"");
    res.set_content(found->Sgf(), "application/x-go-sgf");
  });

  // Requests that change a game: each answers the new state, or an error
  // with the game left as it was. The body is read into its record first.
  using TAction = std::function<TReply(TWebGame&, const TJson&)>;
  auto action = [this, game, Gone](const std::string& path, TAction act) {
    Post(game + path, [this, act, Gone](const httplib::Request& req, httplib::Response& res, const std::string& id) {
      const auto found = Find(id);
      if (!found) return ReplyError(res, 404, Gone);
      found->Touch();
      TReply reply;
      try {
        reply = act(*found, ReadBody(req.body));
      } catch (const TBadRequest& e) {
        return ReplyError(res, 400, e.what());
      }
      if (reply.Status != 200) return ReplyError(res, reply.Status, reply.Error, reply.Status == 503 ? 1000 : 0);
      ReplyJson(res, 200, found->State(-1));
    });
  };
  action("/move", [](TWebGame& g, const TJson& body) {
    const auto move = body.get<TMoveRequest>();
    return g.PersonMove(move.X, move.Y);
  });
  action("/handover", [](TWebGame& g, const TJson& body) {
    return g.HandOver(body.get<THandOverRequest>().EngineFirst);
  });
  action("/takeback", [](TWebGame& g, const TJson&) { return g.TakeBack(); });
  action("/new", [](TWebGame& g, const TJson& body) { return g.NewGame(body.get<TNewGame>()); });
  action("/sgf", [](TWebGame& g, const TJson& body) {
    TSgfTree sgf;
    std::string error;
    if (!ReadSgfTree(body.get<TSgfRequest>().Sgf, sgf, error)) throw TBadRequest("cannot read the SGF: " + error);
    return g.Load(sgf);
  });
  action("/goto", [](TWebGame& g, const TJson& body) { return g.GoTo(body.get<TNodeRequest>().Node); });
  action("/variation/promote", [](TWebGame& g, const TJson& body) { return g.Promote(body.get<TNodeRequest>().Node); });
  action("/variation/delete", [](TWebGame& g, const TJson& body) { return g.Delete(body.get<TNodeRequest>().Node); });
  action("/variation/add", [](TWebGame& g, const TJson& body) { return g.AddVariation(body.get<TVariationRequest>()); });
  action("/threats", [](TWebGame& g, const TJson& body) { return g.Threats(body.get<TThinkRequest>()); });
  action("/edit", [](TWebGame& g, const TJson& body) { return g.Edit(body.get<TEditRequest>()); });
  action("/transform", [](TWebGame& g, const TJson& body) { return g.Transform(body.get<TTransformRequest>().Kind); });
  action("/rewind", [](TWebGame& g, const TJson& body) { return g.Rewind(body.get<TRewindRequest>()); });
  action("/analyse", [](TWebGame& g, const TJson& body) { return g.Analyse(body.get<TThinkRequest>()); });
  action("/analyse/stop", [](TWebGame& g, const TJson&) { return g.StopAnalysis(); });
  action("/hint", [](TWebGame& g, const TJson&) { return g.Hint(); });
  action("/solve", [](TWebGame& g, const TJson& body) { return g.Solve(body.get<TThinkRequest>()); });
  action("/solve/stop", [](TWebGame& g, const TJson&) { return g.StopSolve(); });
  action("/solve/variations", [](TWebGame& g, const TJson&) { return g.AddProof(); });
  action("/review", [](TWebGame& g, const TJson& body) { return g.Review(body.get<TReviewRequest>()); });
  action("/review/stop", [](TWebGame& g, const TJson&) { return g.StopReview(); });
  // Also the page's beacon when its tab goes: any body, the token in the
  // query; the game's brains end at once.
  Post(game + "/close", [this](const httplib::Request&, httplib::Response& res, const std::string& id) {
    const auto closed = Remove(id);
    if (!closed) return ReplyError(res, 404, "no such game");
    closed->Shutdown();
    ReplyJson(res, 200, TJson{{"closed", true}});
  });

  http.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413) return ReplyError(res, 413, "request body too large: more than the server reads");
    ReplyError(res, res.status,
               res.status == 404 ? "no such page or request: " + ValidUtf8(req.path) : "the request failed");
  });
  // A handler that fails: the answer says nothing of the server's insides
  // (no exception text in a header or the body); its log says what it was.
  http.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr failure) {
    std::string what = "an unknown exception";
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "kavrin-web: %s %s failed: %s\n", req.method.c_str(), ValidUtf8(req.path).c_str(),
                 ValidUtf8(what).c_str());
    res.headers.clear();
    res.body.clear();
    ReplyError(res, 500, "the server failed to answer this request");
  });
}

}  // namespace kavrin::web
