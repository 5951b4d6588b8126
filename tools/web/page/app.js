// The board page. The server keeps the game (its tree of variations, the
// brains, the analysis and the solver); the page polls for its state and
// draws that one object whole in render(), together with the few choices that
// belong to this page only (which position of the game is shown, numbers and
// coordinates, the keyboard cursor, the step of a solved win). Clicks send
// requests and never draw anything themselves: the drawing changes when the
// answer, a new state, comes back. What the engine reports (its line, the
// moves it searches, a solved win) is a layer of its own, drawn above the
// game's stones, translucent and numbered, and only over the position it
// belongs to, so replay and analysis never mix.
'use strict';

const PollMs = 200;
// Analysis with "follow" on starts this long after the last step, so that
// running through a game does not start an analysis per move.
const FollowMs = 350;

let config = { brains: [], openings: [], token: '' };
let game = null;           // the last state from the server
let gameId = null;
let mode = 'play';
let polling = false;
let gameCount = 0;         // games this page has begun; a late answer about an earlier one is dropped
let receivedAt = 0;        // when the state with thinkingMs arrived
// Why there is no game to show: the server is full or out of reach; the
// page says so and tries again.
let waiting = null;        // {text, until} or null
// The page's own choices. ply: the position shown, null for the latest.
const view = {
  ply: null,
  cursor: null,
  layer: 'analysis',       // which engine layer wins when both belong to the shown position
  solutionKey: '',         // the solved win the step belongs to
  solutionStep: null,      // {ply, step}: how many moves of the win are drawn at that position; null for all
  pendingNode: null,       // a node of the tree asked for, shown once the line reaches it
  chosen: 0,               // positions the person chose to show, so that a late answer does not undo a choice
  reviewMark: null,        // the review's mark whose line is drawn at its position
  follow: false,
  threats: false,
  numbers: localStorage.getItem('kavrin-numbers') === 'on',
  coords: localStorage.getItem('kavrin-coords') === 'letters' ? 'letters' : 'numbers',
};

// ---- What the state says, for the shown position -------------------------

function moveCount() { return game ? game.moves.length : 0; }
function shownPly() { return view.ply === null ? moveCount() : Math.min(view.ply, moveCount()); }
function atLatest() { return shownPly() === moveCount(); }
function colourOf(i) {
  const m = game.moves[i];
  return m.colour || (i % 2 === 0 ? 'black' : 'white');
}
// The colour to move after the first `ply` moves: the next stone's on the
// line (a set-up's stones need not alternate), the server's at its end.
function colourToMove(ply) { return ply < moveCount() ? colourOf(ply) : game.toMove === 2 ? 'white' : 'black'; }
function taken(ply) {
  const cells = new Set();
  for (let i = 0; i < ply; i++) cells.add(`${game.moves[i].x},${game.moves[i].y}`);
  return cells;
}
// A player's name, cut to a length the status line and the labels hold.
function nameOf(colour) {
  const name = (game && ((game.brains && game.brains[colour]) || game[colour])) || colourName(colour);
  return name.length > 24 ? `${name.slice(0, 23)}…` : name;
}
function myTurn() {
  return game && (game.phase === 'setup' || (game.mode === 'play' && game.phase === 'person'));
}
function canTakeBack() {
  if (!game || game.mode !== 'play' || game.moves.length === 0) return false;
  if (game.phase === 'setup' || !game.engineColour) return true;
  return game.moves.some((m) => m.by === 'person');
}
// The engine's report and the solved win, only where they belong.
function analysisHere() {
  const a = game && game.analysis;
  return a && a.ply === shownPly() ? a : null;
}
// A solved win belongs to its position and to every later one the game
// reached by following it: there the rest of the line is drawn.
function solutionHere() {
  const s = game && game.solution;
  const ply = shownPly();
  if (!s || s.ply > ply) return null;
  const line = s.line || [];
  const followed = ply - s.ply;
  const same = (m, i) => game.moves[s.ply + i].x === m.x && game.moves[s.ply + i].y === m.y;
  if (followed > 0 && (followed >= line.length || !line.slice(0, followed).every(same))) return null;
  const attacker = s.side || colourToMove(s.ply);
  return { ...s, line: line.slice(followed), followed, first: followed % 2 ? other(attacker) : attacker };
}
function solutionKeyOf(s) { return s ? `${s.ply}:${JSON.stringify(s.line || [])}` : ''; }

function showGhost(x, y) {
  // Where a click would play: the person's turn at the latest position, or
  // any earlier position of a game against a brain (a variation starts there).
  const playable = game && (atLatest() ? myTurn() : game.mode === 'play');
  drawGhost(x, y, playable && !taken(shownPly()).has(`${x},${y}`) ? colourToMove(shownPly()) : null);
}

function solutionStep(s) {
  const n = s ? s.line.length : 0;
  const chosen = view.solutionStep;
  return !chosen || chosen.ply !== shownPly() ? n : Math.max(0, Math.min(chosen.step, n));
}

// The engine's layer over the shown position: the solved win when it is
// chosen (or alone), else the analysis; threats when asked for.
function drawEngineLayer() {
  layers.engine.replaceChildren();
  layers.under.replaceChildren();
  if (!game) return;
  const a = analysisHere(), s = solutionHere();
  const win = s && s.line && s.line.length ? s : null;
  const solved = win && (view.layer === 'solution' || !a);
  // With move numbers on the game's stones a line goes on with the game's
  // numbering, so that no two stones carry the same number.
  const base = view.numbers ? shownPly() : 0;
  const mark = reviewMarkHere();
  if (mark) {
    drawLine(mark.line, colourToMove(shownPly()), 'review', base);
    return;
  }
  if (solved) drawSolution(win, solutionStep(win), base);
  if (a) drawAnalysis(a, a.side || colourToMove(a.ply), base, !solved);
  if (view.threats && game.threats && game.threats.ply === shownPly()) drawThreats(game.threats);
}

// The whole page from the state and the page's choices.
function render() {
  const ply = shownPly(), n = moveCount();
  drawLabels(view.coords);
  drawStones(game ? game.moves.slice(0, ply).map((m, i) => ({ x: m.x, y: m.y, colour: colourOf(i) })) : [],
    view.numbers, game && ply === n ? game.five : []);
  drawEngineLayer();
  drawCursor(view.cursor);
  $('status').textContent = statusText();
  $('status').className = 'status' + (game && game.phase === 'over' && ply === n ? ' over' : '') +
    (!game && waiting ? ' waiting' : '');
  $('name-black').textContent = nameOf('black');
  $('name-white').textContent = nameOf('white');
  $('handover').hidden = !game || game.phase !== 'setup';
  $('handover').textContent = game && game.mode === 'watch' ? 'Start watching' : 'Start from this position';
  $('takeback').disabled = !canTakeBack() || ply < n;
  $('download').href = game ? `/api/games/${game.id}/sgf` : '#';
  $('position').textContent = game ? `move ${ply} of ${n}` : '—';
  $('first').disabled = $('back').disabled = !game || ply === 0;
  $('forward').disabled = $('last').disabled = !game || ply === n;
  $('engine-here').hidden = !game || game.mode !== 'play' || game.phase === 'setup' || ply === n;
  const a = game && game.analysis;
  const searching = !!(a && a.running && a.kind !== 'play');
  const solving = !!(game && game.solution && game.solution.running);
  $('analyse').disabled = !game;
  $('hint').disabled = !game || game.mode !== 'play' || game.phase !== 'person' || ply < n;
  $('stop').disabled = !searching && !solving;
  $('solve').disabled = !game || config.solver === false || solving;
  $('solve').title = config.solver === false ? 'No solver (kavrin-solve) beside this server'
    : 'Look for a forced win (S)';
  $('rotate').disabled = $('flip').disabled = !game || (game.mode === 'watch' && game.phase !== 'over');
  if (game && game.edited) $('edit-to-move').value = game.toMove === 1 ? 'black' : 'white';
  $('numbers').checked = view.numbers;
  $('coords').value = view.coords;
  $('follow').checked = view.follow;
  $('threats').checked = view.threats;
  $('threats').disabled = !config.threats;
  $('threats').parentElement.hidden = !config.threats;
  for (const [id, text] of [['fault', game && game.fault], ['note', game && game.note]]) {
    $(id).hidden = !text;
    $(id).textContent = text || '';
  }
  renderAnalysisPanel();
  renderSolutionPanel();
  renderThinking();
  renderMoves();
  renderReview();
}

// ---- Talking to the server -------------------------------------------------

// Errors shown so far. An error says why a request failed; once a later
// request succeeds it is out of date, and goes.
let errorsShown = 0;
function showError(text) {
  errorsShown++;
  const box = $('error');
  box.textContent = text;
  box.hidden = false;
  clearTimeout(showError.timer);
  showError.timer = setTimeout(() => { box.hidden = true; }, 5000);
}
function clearError() {
  clearTimeout(showError.timer);
  $('error').hidden = true;
}

async function request(method, path, body) {
  const headers = {};
  if (method !== 'GET') {
    headers['Content-Type'] = 'application/json';
    if (config.token) headers['X-Kavrin-Token'] = config.token;
  }
  let response;
  try {
    response = await fetch(path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  } catch (e) {
    throw Object.assign(new Error('the server does not answer'), { status: 0 });
  }
  let data = {};
  try { data = await response.json(); } catch (e) { data = { error: `the server answered ${response.status}` }; }
  if (!response.ok) {
    throw Object.assign(new Error(data.error || `error ${response.status}`),
      { status: response.status, retryMs: data.retryMs, ticket: data.ticket });
  }
  return data;
}

function accept(state) {
  if (!state || !state.moves) return;  // unchanged
  // A long poll may answer after a request that already brought a later state.
  if (game && state.id === game.id && state.version < game.version) return;
  if (!game || game.id !== state.id) {
    setMode(state.mode);
    view.ply = null;
  }
  // A node asked for is shown once the line goes through it. A state from
  // before the request went through (a poll's, or the late answer to an
  // earlier request) leaves it asked for.
  if (view.pendingNode !== null && state.line) {
    const at = state.line.indexOf(view.pendingNode);
    if (at >= 0) {
      view.ply = at + 1 >= state.moves.length ? null : at + 1;
      view.pendingNode = null;
    }
  }
  // A shown position that is (again) the latest follows the game from there.
  if (view.ply !== null && view.ply >= state.moves.length) view.ply = null;
  // A new solved win is drawn whole, over whatever the analysis shows.
  const key = solutionKeyOf(state.solution);
  if (key !== view.solutionKey) {
    view.solutionKey = key;
    view.solutionStep = null;
    if (state.solution && (state.solution.line || []).length) view.layer = 'solution';
  }
  const previous = game;
  game = state;
  gameId = state.id;
  waiting = null;
  receivedAt = performance.now();
  // The editor is the server's state: its tab opens when the board enters
  // it and closes when the board leaves it.
  if (state.edited && !(previous && previous.id === state.id && previous.edited)) setMode('edit');
  if (!state.edited && mode === 'edit') setMode(state.mode);
  if (state.edited) view.ply = null;
  render();
  askThreats();
}

// The path of a request about this page's game; none while there is no game.
function gamePath(suffix) { return gameId ? `/api/games/${gameId}${suffix}` : null; }

async function act(suffix, body) {
  const path = gamePath(suffix), asked = gameCount, errors = errorsShown;
  if (!path) return false;
  try {
    const state = await request('POST', path, body);
    if (asked !== gameCount) return false;
    accept(state);
    // An error shown while this request was out is about another one: it stays.
    if (errorsShown === errors) clearError();
    return true;
  } catch (e) {
    if (asked !== gameCount) return false;
    showError(e.message);
    if (e.status === 404) lostGame();
    return false;
  }
}

function newGameBody() {
  const opening = $('opening').value;
  const body = { mode, turnMs: Number($('turn').value), first: $('first-player').value };
  if (mode === 'play') body.brain = Number($('brain').value);
  else Object.assign(body, { black: Number($('black').value), white: Number($('white').value) });
  if (opening === 'hand') body.setup = true;
  else if (opening !== 'none') body.opening = Number(opening);
  return body;
}

// A new game in a new slot; when the server is full or out of reach the
// page says so in the status line and tries again until it has one.
// A full server gives a ticket: asking again with it keeps this page's
// place among those waiting.
async function openGame(body) {
  clearTimeout(openGame.timer);
  try {
    const ticket = openGame.ticket ? { ticket: openGame.ticket } : {};
    accept(await request('POST', '/api/games', { ...body, queue: true, ...ticket }));
    openGame.ticket = null;
  } catch (e) {
    if (e.ticket) openGame.ticket = e.ticket;
    if (e.status === 503 || e.status === 0) {
      const ms = e.retryMs || 2000;
      const again = ms % 1000 ? (ms / 1000).toFixed(1) : ms / 1000;
      waiting = { text: `${e.message[0].toUpperCase()}${e.message.slice(1)}. Trying again in ${again} s…` };
      if (!game) render(); else showError(waiting.text);
      openGame.timer = setTimeout(() => openGame(newGameBody()), ms);
    } else {
      showError(e.message);
    }
  }
}

async function newGame() {
  gameCount++;
  clearError();
  const body = newGameBody();
  if (gameId) {
    try {
      return accept(await request('POST', `/api/games/${gameId}/new`, body));
    } catch (e) {
      if (e.status !== 404) return showError(e.message);
      lostGame();
    }
  }
  await openGame(body);
}

// The server no longer has this page's game (closed while the page slept,
// or the server started anew): the page asks for a new one.
function lostGame() {
  gameCount++;  // what other requests answer about the lost game is dropped
  gameId = null;
  game = null;
  render();
  openGame(newGameBody());
}

async function poll(waitMs) {
  if (polling || !gameId) return;
  polling = true;
  const asked = gameCount;
  try {
    const wait = waitMs ? `&wait=${waitMs}` : '';
    const state = await request('GET', `/api/games/${gameId}?since=${game ? game.version : -1}${wait}`);
    if (asked === gameCount) accept(state);
  } catch (e) {
    if (e.status === 404 && asked === gameCount) {
      showError('This game was closed; a new one starts.');
      lostGame();
    }
  } finally {
    polling = false;
  }
}

// The state, again and again. A visible page asks every PollMs; a hidden
// one, whose timers the browser slows to once a minute, asks at once again
// with a long poll that the server holds until something changes, so the
// game counts as watched. A pause follows only a quick answer, which a
// server without long polls gives.
async function pollLoop() {
  for (;;) {
    const hidden = document.hidden, began = performance.now();
    await poll(hidden ? 20000 : 0);
    if (!hidden || performance.now() - began < PollMs)
      await new Promise((resolve) => setTimeout(resolve, PollMs));
  }
}

// The tab closes (or goes into the back-forward cache): its game is given up
// at once, so its brains end and its slot is free for another page.
function closeGame() {
  if (!gameId) return;
  const token = encodeURIComponent(config.token || '');
  navigator.sendBeacon(`/api/games/${gameId}/close?token=${token}`, '');
  gameId = null;
  game = null;
}

// ---- What the person does --------------------------------------------------

function showPly(ply) {
  if (!game) return;
  if (game.edited) return;
  view.chosen++;
  view.ply = ply >= moveCount() ? null : Math.max(0, ply);
  render();
  if (view.follow) followLater();
  askThreats();
}

// With "follow" on, the shown position is analysed once the stepping rests.
function followLater() {
  clearTimeout(followLater.timer);
  followLater.timer = setTimeout(() => {
    const a = game && game.analysis;
    if (!view.follow || (a && a.ply === shownPly() && a.kind !== 'play' && a.running)) return;
    if (a && a.ply === shownPly() && a.kind !== 'play' && !a.error && a.depth !== null) return;
    analyse();
  }, FollowMs);
}

// A click plays at the latest position when it is the person's turn; at an
// earlier position of a game against a brain it starts a variation there
// (the later moves stay in the tree) and the brain answers.
async function clickCell(x, y) {
  if (!game) return;
  if (editing()) return editCell(x, y);
  const ply = shownPly(), n = moveCount();
  if (ply === n) return act('/move', { x, y });
  if (game.mode === 'watch') return;
  if (taken(ply).has(`${x},${y}`)) return showError(`${cellName(x, y)} is taken`);
  if (await act('/rewind', { ply })) act('/move', { x, y });
}

function engineFromHere() {
  if (!game) return;
  act('/rewind', { ply: shownPly(), engine: true });
}

function goToNode(node) {
  if (!game) return;
  const on = game.line.indexOf(node);
  if (on >= 0) return showPly(on + 1);
  view.pendingNode = node;
  view.chosen++;
  // Once its answer is in, the node is no longer waited for: the answer
  // showed it, or the request was refused, or a newer state came first.
  act('/goto', { node }).then(() => { if (view.pendingNode === node) view.pendingNode = null; });
}
function promote(node) { act('/variation/promote', { node }); }
function deleteNode(node) { act('/variation/delete', { node }); }
// The previous or next variation at the shown move: its sibling in the tree.
function siblingVariation(step) {
  const ply = shownPly();
  if (!game || ply === 0) return;
  const id = game.line[ply - 1], siblings = game.tree[game.tree[id].parent].children;
  const next = siblings[siblings.indexOf(id) + step];
  if (next !== undefined) goToNode(next);
}

function analyse() {
  if (!game) return;
  view.layer = 'analysis';
  act('/analyse', { ply: shownPly(), ms: Number($('analyse-ms').value) });
}
function hint() {
  if ($('hint').disabled) return;
  view.layer = 'analysis';
  act('/hint', {});
}
function stop() {
  if ($('stop').disabled) return;
  const a = game.analysis;
  if (a && a.running && a.kind !== 'play') act('/analyse/stop', {});
  if (game.solution && game.solution.running) act('/solve/stop', {});
}
function solve() {
  if (!game || $('solve').disabled) return;
  view.layer = 'solution';
  act('/solve', { ply: shownPly(), ms: Number($('analyse-ms').value) || 10000 });
}
function stepSolution(to) {
  const s = solutionHere();
  if (!s) return;
  view.layer = 'solution';
  view.solutionStep = { ply: shownPly(), step: Math.max(0, Math.min(to, s.line.length)) };
  render();
}
function transform(kind) { if (!$('rotate').disabled) act('/transform', { kind }); }

// The engine's line or a solved win, into the tree below the position it
// belongs to, or as text.
function addLine(ply, moves) {
  if (moves.length) act('/variation/add', { ply, moves: moves.map((m) => [m.x, m.y]) });
}
function copyLine(text) {
  const box = $('copied');
  box.value = text;
  box.hidden = false;
  box.select();
  if (navigator.clipboard) navigator.clipboard.writeText(text).catch(() => {});
}
function analysisLine() {
  const a = game && game.analysis;
  return a ? { ply: a.ply, moves: a.pv || [], first: a.side } : null;
}
function solvedLine() {
  const s = solutionHere();
  return s ? { ply: s.ply + s.followed, moves: s.line, first: s.first } : null;
}

// ---- The position editor and the threats ---------------------------------

function editing() { return mode === 'edit'; }
function editCell(x, y) {
  const tool = document.querySelector('input[name="edit-tool"]:checked').value;
  act('/edit', { x, y, stone: tool, toMove: $('edit-to-move').value });
}
// The threats of the shown position, asked for once per position while
// the toggle is on.
function askThreats() {
  if (!game || !view.threats || !config.threats) return;
  const ply = shownPly(), key = `${game.id}:${JSON.stringify(game.line)}:${game.edited ? game.version : ''}:${ply}`;
  if ((game.threats && game.threats.ply === ply) || askThreats.key === key) return;
  askThreats.key = key;
  act('/threats', { ply });
}

function setMode(next) {
  mode = next;
  $('tab-play').classList.toggle('active', mode === 'play');
  $('tab-watch').classList.toggle('active', mode === 'watch');
  $('tab-edit').classList.toggle('active', mode === 'edit');
  $('setup').hidden = mode === 'edit';
  $('editor').hidden = mode !== 'edit';
  $('row-brain').hidden = mode !== 'play';
  $('row-first').hidden = mode !== 'play';
  $('row-black').hidden = $('row-white').hidden = mode !== 'watch';
  $('new').textContent = mode === 'watch' ? 'Watch a new game' : 'New game';
}

function boardKey(e) {
  const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  if (!view.cursor) {
    const last = game && shownPly() > 0 ? game.moves[shownPly() - 1] : null;
    view.cursor = last ? { x: last.x, y: last.y } : { x: 9, y: 9 };
  }
  if (steps[e.key]) {
    const [dx, dy] = steps[e.key];
    view.cursor = { x: Math.max(0, Math.min(Size - 1, view.cursor.x + dx)),
      y: Math.max(0, Math.min(Size - 1, view.cursor.y + dy)) };
    e.preventDefault();
    render();
  } else if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    clickCell(view.cursor.x, view.cursor.y);
  }
}

// The page's keys, also while a checkbox or a button has the focus; only
// fields that take typing keep their keys.
function pageKey(e) {
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  const t = e.target;
  if (/^(SELECT|TEXTAREA)$/.test(t.tagName) || (t.tagName === 'INPUT' && !/^(checkbox|radio)$/.test(t.type))) return;
  if (t.tagName === 'BUTTON' && (e.key === ' ' || e.key === 'Enter')) return;
  const keys = {
    ',': () => showPly(shownPly() - 1), '.': () => showPly(shownPly() + 1),
    Home: () => showPly(0), End: () => showPly(moveCount()),
    '[': () => siblingVariation(-1), ']': () => siblingVariation(1),
    '<': () => stepSolution(solutionStep(solutionHere()) - 1),
    '>': () => stepSolution(solutionStep(solutionHere()) + 1),
    a: analyse, h: hint, s: solve, Escape: stop,
    r: () => transform('rotate'), f: () => transform('flip'),
    n: () => { $('numbers').click(); }, t: () => { $('threats').click(); },
  };
  const handler = keys[e.key.length === 1 ? e.key.toLowerCase() : e.key];
  if (!handler) return;
  e.preventDefault();
  handler();
}

async function start() {
  drawBoard(clickCell, showGhost, () => drawGhost(0, 0, null));
  render();
  for (;;) {
    try {
      config = await request('GET', '/api/config');
      break;
    } catch (e) {
      waiting = { text: `The page cannot reach the server (${e.message}). Trying again in 2 s…` };
      render();
      await new Promise((resolve) => setTimeout(resolve, 2000));
    }
  }
  for (const id of ['brain', 'black', 'white'])
    config.brains.forEach((name, i) => $(id).add(new Option(name, i)));
  if (config.brains.length > 1) $('white').value = 1;
  config.openings.forEach((stones, i) => $('opening').add(new Option(`Opening ${i + 1} (${stones.length} stones)`, i)));
  $('tab-play').addEventListener('click', () => setMode('play'));
  $('tab-watch').addEventListener('click', () => setMode('watch'));
  $('tab-edit').addEventListener('click', () => act('/edit', { action: 'enter' }));
  $('edit-to-move').addEventListener('change', (e) => act('/edit', { action: 'enter', toMove: e.target.value }));
  $('edit-clear').addEventListener('click', () => act('/edit', { action: 'clear' }));
  $('edit-solve').addEventListener('click', solve);
  $('edit-analyse').addEventListener('click', analyse);
  $('edit-play').addEventListener('click', () => act('/edit', { action: 'done' }));
  $('setup').addEventListener('submit', (e) => { e.preventDefault(); newGame(); });
  $('handover').addEventListener('click', () =>
    act('/handover', game && game.mode === 'play' ? { first: $('first-player').value } : {}));
  $('takeback').addEventListener('click', () => { if (canTakeBack()) act('/takeback', {}); });
  $('first').addEventListener('click', () => showPly(0));
  $('back').addEventListener('click', () => showPly(shownPly() - 1));
  $('forward').addEventListener('click', () => showPly(shownPly() + 1));
  $('last').addEventListener('click', () => showPly(moveCount()));
  $('engine-here').addEventListener('click', engineFromHere);
  $('analyse').addEventListener('click', analyse);
  $('hint').addEventListener('click', hint);
  $('stop').addEventListener('click', stop);
  $('rotate').addEventListener('click', () => transform('rotate'));
  $('flip').addEventListener('click', () => transform('flip'));
  $('pv-add').addEventListener('click', () => { const l = analysisLine(); if (l) addLine(l.ply, l.moves); });
  $('pv-copy').addEventListener('click', () => {
    const l = analysisLine();
    if (l) copyLine(lineText(l.moves, l.first, l.ply));
  });
  $('sol-add').addEventListener('click', () => { const l = solvedLine(); if (l) addLine(l.ply, l.moves); });
  $('sol-tree').addEventListener('click', () => act('/solve/variations', {}));
  $('sol-copy').addEventListener('click', () => {
    const l = solvedLine();
    if (l) copyLine(lineText(l.moves, l.first, l.ply));
  });
  $('follow').addEventListener('change', (e) => {
    view.follow = e.target.checked;
    if (view.follow) followLater();
  });
  $('threats').addEventListener('change', (e) => {
    view.threats = e.target.checked;
    render();
    if (view.threats) askThreats();
  });
  $('solve').addEventListener('click', solve);
  $('review').addEventListener('click', review);
  $('graph').addEventListener('click', graphClick);
  $('sol-first').addEventListener('click', () => stepSolution(0));
  $('sol-back').addEventListener('click', () => stepSolution(solutionStep(solutionHere()) - 1));
  $('sol-forward').addEventListener('click', () => stepSolution(solutionStep(solutionHere()) + 1));
  $('sol-last').addEventListener('click', () => stepSolution(Infinity));
  $('numbers').addEventListener('change', (e) => {
    view.numbers = e.target.checked;
    localStorage.setItem('kavrin-numbers', view.numbers ? 'on' : 'off');
    render();
  });
  $('coords').addEventListener('change', (e) => {
    view.coords = e.target.value;
    localStorage.setItem('kavrin-coords', view.coords);
    render();
  });
  $('board').addEventListener('keydown', boardKey);
  $('board').addEventListener('focus', render);
  $('board').addEventListener('blur', render);
  document.addEventListener('keydown', pageKey);
  $('upload').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    const sgf = await file.text();
    e.target.value = '';
    // A loaded game is shown at its end, unless another position was chosen
    // before the answer came (the poll may bring the loaded game first).
    const chosen = view.chosen;
    if (await act('/sgf', { sgf }) && view.chosen === chosen) showPly(moveCount());
  });
  window.addEventListener('pagehide', closeGame);
  window.addEventListener('resize', keepCurrentInView);
  window.addEventListener('pageshow', (e) => { if (e.persisted && !gameId) openGame(newGameBody()); });
  await openGame(newGameBody());
  pollLoop();
  // The thinking clock runs between polls.
  setInterval(() => { if (game && game.phase === 'brain') render(); }, 100);
}

start().catch((e) => showError(`The page stopped: ${e.message}`));
