/*
 * Turns HTTP requests into calls on TWebGame objects and their results into JSON. The constructor
 * sets up the routes and starts a reaper thread that closes idle games; the owner then calls Bind
 * and, if that succeeds, Run, which blocks until Stop. Request threads and the reaper share the
 * map Open, which Lock guards; Lock does not guard the games themselves. Games are held by
 * shared_ptr, so one taken out of the map lives on until the last request using it is done.
 */
#include "web_server.h"

#include <httplib.h>

#include <cstdio>
#include <random>

#include "json.h"
#include "web_assets.h"

namespace {

// The page polls the same address again and again; no-store keeps a cache from answering with an
// old state.
void ReplyJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
}

void ReplyError(httplib::Response& res, int status, const std::string& error) {
  ReplyJson(res, status, "{\"error\":" + JsonString(error) + "}");
}

// An integer field of a request; false when it is there but not a whole number.
bool IntField(const TJsonObject& body, const char* name, int& value, std::string& error) {
  const auto it = body.find(name);
  // A missing field is no error: value keeps the default the caller put there. TextField and
  // BoolField follow the same rule.
  if (it == body.end()) return true;
  const double v = it->second.Number;
  // 3.0 passes, 2.5 does not, since cutting it to 2 changes it. The bound of 1e9 keeps the later
  // conversion within a 32-bit int.
  if (it->second.Kind != TJsonValue::TKind::Number || v != double(long(v)) || v < -1e9 || v > 1e9) {
    error = std::string("\"") + name + "\" must be a whole number";
    return false;
  }
  value = int(v);
  return true;
}

bool TextField(const TJsonObject& body, const char* name, std::string& value, std::string& error) {
  const auto it = body.find(name);
  if (it == body.end()) return true;
  if (it->second.Kind != TJsonValue::TKind::String) {
    error = std::string("\"") + name + "\" must be a string";
    return false;
  }
  value = it->second.Text;
  return true;
}

bool BoolField(const TJsonObject& body, const char* name, bool& value, std::string& error) {
  const auto it = body.find(name);
  if (it == body.end()) return true;
  if (it->second.Kind != TJsonValue::TKind::Bool) {
    error = std::string("\"") + name + "\" must be true or false";
    return false;
  }
  // The parser keeps a boolean in Number, nonzero for true.
  value = it->second.Number != 0;
  return true;
}

// The new game a request asks for: {"mode":"play"|"watch", "brain":i,
// "black":i, "white":i, "turnMs":n, "first":"person"|"engine",
// "opening":k, "setup":bool}.
bool ReadNewGame(const std::string& text, TNewGame& game, std::string& error) {
  TJsonObject body;
  // An empty body counts as {}, which asks for a game in play mode with brain 0 and the person
  // first.
  if (!ReadJsonObject(text.empty() ? "{}" : text, body, error)) return false;
  std::string mode = "play", first = "person";
  if (!TextField(body, "mode", mode, error) || !TextField(body, "first", first, error)) return false;
  if (mode != "play" && mode != "watch") {
    error = "\"mode\" must be \"play\" or \"watch\"";
    return false;
  }
  if (first != "person" && first != "engine") {
    error = "\"first\" must be \"person\" or \"engine\"";
    return false;
  }
  game.Watch = mode == "watch";
  game.EngineFirst = first == "engine";
  game.Brains = {0, 0};
  // Watching reads "black" and "white" and ignores "brain"; playing does the opposite. Either way
  // a field left out means brain 0.
  if (game.Watch) {
    game.Brains[1] = 0;
    if (!IntField(body, "black", game.Brains[0], error) || !IntField(body, "white", game.Brains[1], error))
      return false;
  } else if (!IntField(body, "brain", game.Brains[0], error)) {
    return false;
  }
  // Fields left out keep the defaults of TNewGame. Only the form is checked here; the numbers go
  // on to NewGame as they are.
  return IntField(body, "turnMs", game.TurnMs, error) && IntField(body, "opening", game.Opening, error) &&
         BoolField(body, "setup", game.PlaceByHand, error);
}

// One generator, seeded once, serves all threads and needs the lock because drawing a number
// changes its state. The id is 16 hex digits padded with zeros, which fits the id pattern in
// Routes.
std::string NewId() {
  static std::mutex lock;
  static std::random_device device;
  static std::mt19937_64 random(device());
  std::lock_guard<std::mutex> guard(lock);
  char id[24];
  std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(random()));
  return id;
}

}  // namespace

TWebServer::TWebServer(const TWebSettings& games, const TWebServerSettings& server)
    : Games(games), ServerSettings(server), Http(std::make_unique<httplib::Server>()) {
  // A thread per open connection; a page keeps one or two open while it
  // polls, and the requests are short.
  Http->new_task_queue = [] { return new httplib::ThreadPool(16); };
  // 1 << 20 bytes, so a request body may have at most 1 MiB.
  Http->set_payload_max_length(1 << 20);
  Routes();
  // Sweeps about twice a second. ReaperLock is released during CloseIdle, so the destructor can
  // set Stopping without waiting for games to end. A notification that arrives during a sweep is
  // not missed, because Stopping is tested again under the lock before the next wait. A spurious
  // wake-up only brings a sweep forward.
  Reaper = std::thread([this] {
    std::unique_lock<std::mutex> lock(ReaperLock);
    while (!Stopping) {
      ReaperWake.wait_for(lock, std::chrono::milliseconds(500));
      lock.unlock();
      CloseIdle();
      lock.lock();
    }
  });
}

// The reaper is joined before the map is emptied, and has to be: destroying a std::thread that is
// still joinable ends the program.
TWebServer::~TWebServer() {
  Stop();
  {
    std::lock_guard<std::mutex> lock(ReaperLock);
    Stopping = true;
  }
  ReaperWake.notify_all();
  Reaper.join();
  // Declared outside the locked block, so the games swapped into it are destroyed after Lock is
  // released.
  std::map<std::string, std::shared_ptr<TWebGame>> games;
  {
    std::lock_guard<std::mutex> lock(Lock);
    games.swap(Open);
  }
}

int TWebServer::Bind() {
  // bind_to_any_port returns the port the system chose, or -1 on failure, which is already what
  // Bind promises.
  if (ServerSettings.Port == 0) return Http->bind_to_any_port(ServerSettings.Host.c_str());
  return Http->bind_to_port(ServerSettings.Host.c_str(), ServerSettings.Port) ? ServerSettings.Port : -1;
}

void TWebServer::Run() { Http->listen_after_bind(); }

// Makes listen_after_bind return. After a signal it is called twice, once by the handler and once
// by the destructor.
void TWebServer::Stop() { Http->stop(); }

// Returns a copy of the pointer, so the caller can go on using the game after Lock is released,
// even if it is closed meanwhile. Null for an unknown id.
std::shared_ptr<TWebGame> TWebServer::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(Lock);
  const auto it = Open.find(id);
  return it == Open.end() ? nullptr : it->second;
}

void TWebServer::CloseIdle() {
  std::vector<std::shared_ptr<TWebGame>> closed;
  {
    std::lock_guard<std::mutex> lock(Lock);
    for (auto it = Open.begin(); it != Open.end();) {
      if (it->second->IdleSeconds() > ServerSettings.IdleSeconds) {
        closed.push_back(it->second);
        // erase returns the next element; the old iterator is no longer valid.
        it = Open.erase(it);
      } else {
        ++it;
      }
    }
  }
  // The games end, and their brains with them, outside the lock; then the
  // log says so.
  std::vector<std::string> ids;
  // The ids are copied first because the games may be gone after the clear.
  for (const auto& game : closed) ids.push_back(game->Id);
  // Drops the reaper's references. A game that a request still holds ends when that request lets
  // go of it.
  closed.clear();
  for (const std::string& id : ids) std::printf("kavrin-web: game %s closed after being idle\n", id.c_str());
  std::fflush(stdout);
}

void TWebServer::Routes() {
  httplib::Server& http = *Http;

  // The page.
  auto serve = [](const char* name, const char* type) {
    // Captures the bare pointers, which stay valid because the callers below pass string literals.
    // Each name must be one that WebAsset knows, since its result is dereferenced at once.
    return [name, type](const httplib::Request&, httplib::Response& res) {
      const TWebAsset* asset = WebAsset(name);
      res.set_content(std::string(asset->Data, asset->Size), type);
    };
  };
  http.Get("/", serve("index.html", "text/html; charset=utf-8"));
  http.Get("/style.css", serve("style.css", "text/css; charset=utf-8"));
  http.Get("/app.js", serve("app.js", "text/javascript; charset=utf-8"));

  // What the page may choose from: the brains and the openings.
  http.Get("/api/config", [this](const httplib::Request&, httplib::Response& res) {
    std::string out = "{\"brains\":[";
    for (size_t i = 0; i < Games.Brains.size(); ++i) out += (i ? "," : "") + JsonString(Games.Brains[i].Name);
    out += "],\"openings\":[";
    // Each opening is an array of [x,y] pairs: stones at (7,7) and (8,7) become [[7,7],[8,7]].
    for (size_t i = 0; i < Games.Openings.size(); ++i) {
      out += i ? ",[" : "[";
      for (size_t k = 0; k < Games.Openings[i].size(); ++k)
        out += (k ? ",[" : "[") + std::to_string(Games.Openings[i][k].X) + "," +
               std::to_string(Games.Openings[i][k].Y) + "]";
      out += "]";
    }
    out += "],\"maxGames\":" + std::to_string(ServerSettings.MaxGames) +
           ",\"idleSeconds\":" + std::to_string(long(ServerSettings.IdleSeconds)) + "}";
    ReplyJson(res, 200, out);
  });

  // A new game in a new slot.
  http.Post("/api/games", [this](const httplib::Request& req, httplib::Response& res) {
    TNewGame setup;
    std::string error;
    if (!ReadNewGame(req.body, setup, error)) return ReplyError(res, 400, error);
    std::shared_ptr<TWebGame> game;
    {
      std::lock_guard<std::mutex> lock(Lock);
      // With MaxGames 4 and four games in the map, the next request gets a 503.
      if (int(Open.size()) >= ServerSettings.MaxGames)
        return ReplyError(res, 503,
                          std::to_string(ServerSettings.MaxGames) +
                              " games are open, the most this server runs at once; close one, or wait until one "
                              "has been idle for " +
                              std::to_string(long(ServerSettings.IdleSeconds)) + " s");
      game = std::make_shared<TWebGame>(Games, NewId());
    }
    // Runs without Lock, so requests for other games need not wait. The game enters the map only
    // after a 200; a refused one is dropped on return and takes up no slot.
    const TReply reply = game->NewGame(setup);
    if (reply.Status != 200) return ReplyError(res, reply.Status, reply.Error);
    {
      std::lock_guard<std::mutex> lock(Lock);
      Open[game->Id] = game;
    }
    ReplyJson(res, 201, game->StateJson(-1));
  });

  // Group 1 is the id, read as req.matches[1] in the handlers. The whole path must match, so this
  // pattern does not catch "/sgf" or the other longer paths.
  const std::string game = R"(/api/games/([0-9a-f]{1,32}))";
  http.Get(game, [this](const httplib::Request& req, httplib::Response& res) {
    const auto found = Find(req.matches[1]);
    if (!found) return ReplyError(res, 404, "no such game: it was closed, or the server started anew");
    // -1 stands for no "since" given, as in the replies to POST requests. Text that is not a
    // number becomes 0 through atol.
    long since = -1;
    if (req.has_param("since")) since = std::atol(req.get_param_value("since").c_str());
    ReplyJson(res, 200, found->StateJson(since));
  });
  http.Get(game + "/sgf", [this](const httplib::Request& req, httplib::Response& res) {
    const auto found = Find(req.matches[1]);
    if (!found) return ReplyError(res, 404, "no such game");
    // Makes the browser save the game as a file instead of showing it.
    res.set_header("Content-Disposition", "attachment; filename=\"kavrin-game.sgf\"");
    res.set_content(found->Sgf(), "application/x-go-sgf");
  });

  // Requests that change a game: each answers the new state, or a 4xx
  // error with the game left as it was.
  using TAction = std::function<TReply(TWebGame&, const TJsonObject&, std::string& error)>;
  auto action = [this](TAction act) {
    return [this, act](const httplib::Request& req, httplib::Response& res) {
      const auto found = Find(req.matches[1]);
      if (!found) return ReplyError(res, 404, "no such game: it was closed, or the server started anew");
      // Comes before the body is read, so even a request that is then refused counts as use of the
      // game.
      found->Touch();
      TJsonObject body;
      std::string error;
      if (!ReadJsonObject(req.body.empty() ? "{}" : req.body, body, error)) return ReplyError(res, 400, error);
      const TReply reply = act(*found, body, error);
      // A handler reports a malformed request through error and returns an empty TReply with it,
      // so error has to be tested before the status. Refusals by the game itself come through the
      // TReply.
      if (!error.empty()) return ReplyError(res, 400, error);
      if (reply.Status != 200) return ReplyError(res, reply.Status, reply.Error);
      ReplyJson(res, 200, found->StateJson(-1));
    };
  };
  http.Post(game + "/move", action([](TWebGame& g, const TJsonObject& body, std::string& error) {
    // IntField accepts a missing field, so without this test a request lacking both would be
    // played at 0,0.
    if (!body.count("x") || !body.count("y")) {
      error = "a move needs \"x\" and \"y\"";
      return TReply();
    }
    int x = 0, y = 0;
    if (!IntField(body, "x", x, error) || !IntField(body, "y", y, error)) return TReply();
    return g.PersonMove(x, y);
  }));
  http.Post(game + "/handover", action([](TWebGame& g, const TJsonObject& body, std::string& error) {
    std::string first;
    if (!TextField(body, "first", first, error)) return TReply();
    if (!first.empty() && first != "person" && first != "engine") {
      error = "\"first\" must be \"person\" or \"engine\"";
      return TReply();
    }
    // Three cases in one int: -1 when "first" is left out, 1 for the engine, 0 for the person.
    return g.HandOver(first.empty() ? -1 : first == "engine");
  }));
  http.Post(game + "/takeback", action([](TWebGame& g, const TJsonObject&, std::string&) { return g.TakeBack(); }));
  // Starts over in the same slot under the same id, so MaxGames does not matter here. It bypasses
  // action because ReadNewGame parses the body itself.
  http.Post(game + "/new", [this](const httplib::Request& req, httplib::Response& res) {
    const auto found = Find(req.matches[1]);
    if (!found) return ReplyError(res, 404, "no such game: it was closed, or the server started anew");
    TNewGame setup;
    std::string error;
    if (!ReadNewGame(req.body, setup, error)) return ReplyError(res, 400, error);
    const TReply reply = found->NewGame(setup);
    if (reply.Status != 200) return ReplyError(res, reply.Status, reply.Error);
    ReplyJson(res, 200, found->StateJson(-1));
  });
  http.Post(game + "/sgf", action([](TWebGame& g, const TJsonObject& body, std::string& error) {
    std::string text;
    if (!TextField(body, "sgf", text, error)) return TReply();
    TSgfGame sgf;
    if (!ReadSgf(text, sgf, error)) {
      error = "cannot read the SGF: " + error;
      return TReply();
    }
    return g.Load(sgf);
  }));
  http.Post(game + "/close", [this](const httplib::Request& req, httplib::Response& res) {
    // Declared outside the locked block: the map's reference moves here, and the game is not
    // destroyed while Lock is held.
    std::shared_ptr<TWebGame> closed;
    {
      std::lock_guard<std::mutex> lock(Lock);
      const auto it = Open.find(req.matches[1]);
      if (it == Open.end()) return ReplyError(res, 404, "no such game");
      closed = it->second;
      Open.erase(it);
    }
    ReplyJson(res, 200, "{\"closed\":true}");
  });

  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Also called for errors the handlers have answered themselves; the test for an empty body
    // keeps their messages.
    if (res.body.empty()) ReplyError(res, res.status, "no such page or request");
  });
}
