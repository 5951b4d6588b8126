// The board page. The server keeps the game; the page polls for its state and
// draws that one object whole in render(), together with the few choices that
// belong to this page only (which position of the game is shown, numbers and
// coordinates, the keyboard cursor, the step of a solved win). Clicks send
// requests and never draw anything themselves: the drawing changes when the
// answer, a new state, comes back. What the engine reports (its line, the
// moves it searches, a solved win) is a layer of its own, drawn above the
// game's stones, translucent and numbered, and only over the position it
// belongs to, so replay and analysis never mix.
'use strict';

const Size = 20, Cell = 32, Margin = 44, Radius = 14.5;
const PollMs = 200;
// Letters for columns: twenty letters A-T fit the twenty columns exactly, so
// none is skipped (Go boards skip I only to reach nineteen letters past H;
// Gomoku boards name the columns straight through). Rows count 1-20 from the
// bottom line up, as written under common boards.
const Letters = 'ABCDEFGHIJKLMNOPQRST';
const svgNs = 'http://www.w3.org/2000/svg';
const $ = (id) => document.getElementById(id);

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
let layers = {};
// The page's own choices. ply: the position shown, null for the latest.
const view = {
  ply: null,
  cursor: null,
  layer: 'analysis',       // which engine layer wins when both belong to the shown position
  solutionKey: '',         // the solved win the step belongs to
  solutionStep: null,      // {ply, step}: how many moves of the win are drawn at that position; null for all
  numbers: localStorage.getItem('kavrin-numbers') === 'on',
  coords: localStorage.getItem('kavrin-coords') === 'letters' ? 'letters' : 'numbers',
};
const drawn = {};          // keys of the lists last drawn, so a list is rebuilt only when it changes

function at(i) { return Margin + i * Cell; }

function el(name, attributes, parent) {
  const node = document.createElementNS(svgNs, name);
  for (const [k, v] of Object.entries(attributes || {})) node.setAttribute(k, v);
  if (parent) parent.appendChild(node);
  return node;
}

function cellName(x, y) {
  return view.coords === 'letters' ? `${Letters[x]}${Size - y}` : `${x},${y}`;
}
function colourName(c) { return c === 'black' || c === 1 ? 'Black' : 'White'; }
function other(colour) { return colour === 'black' ? 'white' : 'black'; }
function seconds(ms) { return ms < 0 ? '' : `${(ms / 1000).toFixed(ms < 10000 ? 2 : 1)} s`; }
function grouped(n) { return Number(n).toLocaleString('en-US'); }

// The empty board: wood, lines, star points, and a hit area per cell. The
// coordinates along the edges are drawn by render(), as they follow a choice.
function drawBoard() {
  const svg = $('board');
  const defs = el('defs', {}, svg);
  const black = el('radialGradient', { id: 'black-stone', cx: '35%', cy: '30%', r: '70%' }, defs);
  el('stop', { offset: '0%', 'stop-color': '#6b6b6b' }, black);
  el('stop', { offset: '100%', 'stop-color': '#0b0b0b' }, black);
  const white = el('radialGradient', { id: 'white-stone', cx: '35%', cy: '30%', r: '75%' }, defs);
  el('stop', { offset: '0%', 'stop-color': '#ffffff' }, white);
  el('stop', { offset: '100%', 'stop-color': '#d6d3cc' }, white);
  const wood = el('linearGradient', { id: 'wood', x1: '0', y1: '0', x2: '1', y2: '1' }, defs);
  el('stop', { offset: '0%', class: 'wood-light' }, wood);
  el('stop', { offset: '100%', class: 'wood-dark' }, wood);
  const shadow = el('filter', { id: 'shadow', x: '-30%', y: '-30%', width: '160%', height: '160%' }, defs);
  el('feDropShadow', { dx: '1.2', dy: '1.6', stdDeviation: '1.2', 'flood-opacity': '0.45' }, shadow);

  const full = 2 * Margin + (Size - 1) * Cell;
  svg.setAttribute('viewBox', `0 0 ${full} ${full}`);
  el('rect', { x: 0, y: 0, width: full, height: full, fill: 'url(#wood)', rx: 10 }, svg);
  const grid = el('g', { class: 'grid' }, svg);
  for (let i = 0; i < Size; i++) {
    el('line', { x1: at(0), y1: at(i), x2: at(Size - 1), y2: at(i) }, grid);
    el('line', { x1: at(i), y1: at(0), x2: at(i), y2: at(Size - 1) }, grid);
  }
  for (const x of [3, 16]) for (const y of [3, 16]) el('circle', { cx: at(x), cy: at(y), r: 3, class: 'star' }, grid);
  layers.labels = el('g', {}, svg);
  layers.stones = el('g', { filter: 'url(#shadow)' }, svg);
  layers.numbers = el('g', {}, svg);
  layers.marks = el('g', {}, svg);
  layers.engine = el('g', { id: 'engine-layer' }, svg);
  layers.cursor = el('rect', { width: Cell - 4, height: Cell - 4, rx: 5, class: 'cursor', visibility: 'hidden' }, svg);
  layers.ghost = el('circle', { r: Radius, class: 'ghost', visibility: 'hidden' }, svg);
  const hits = el('g', {}, svg);
  for (let x = 0; x < Size; x++) for (let y = 0; y < Size; y++) {
    const hit = el('rect', { x: at(x) - Cell / 2, y: at(y) - Cell / 2, width: Cell, height: Cell, class: 'hit',
      'data-x': x, 'data-y': y, 'data-cell': `${x},${y}` }, hits);
    hit.addEventListener('click', () => clickCell(x, y));
    hit.addEventListener('mouseenter', () => showGhost(x, y));
    hit.addEventListener('mouseleave', () => layers.ghost.setAttribute('visibility', 'hidden'));
  }
}

// ---- What the state says, for the shown position -------------------------

function moveCount() { return game ? game.moves.length : 0; }
function shownPly() { return view.ply === null ? moveCount() : Math.min(view.ply, moveCount()); }
function atLatest() { return shownPly() === moveCount(); }
function colourOf(i) {
  const m = game.moves[i];
  return m.colour || (i % 2 === 0 ? 'black' : 'white');
}
// The colour to move after the first `ply` moves.
function colourToMove(ply) { return ply === 0 ? 'black' : other(colourOf(ply - 1)); }
function taken(ply) {
  const cells = new Set();
  for (let i = 0; i < ply; i++) cells.add(`${game.moves[i].x},${game.moves[i].y}`);
  return cells;
}
function nameOf(colour) {
  if (!game) return colourName(colour);
  return (game.brains && game.brains[colour]) || game[colour] || colourName(colour);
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
  const ghost = layers.ghost;
  // Where a click would play: the person's turn at the latest position, or
  // any earlier position of a game against a brain (the game goes on from there).
  const playable = game && (atLatest() ? myTurn() : game.mode === 'play' && game.phase !== 'setup');
  if (!playable || taken(shownPly()).has(`${x},${y}`)) return ghost.setAttribute('visibility', 'hidden');
  ghost.setAttribute('cx', at(x));
  ghost.setAttribute('cy', at(y));
  ghost.setAttribute('class', `ghost stone ${colourToMove(shownPly())}`);
  ghost.setAttribute('visibility', 'visible');
}

// ---- Drawing ---------------------------------------------------------------

function drawLabels() {
  const key = view.coords;
  if (drawn.labels === key) return;
  drawn.labels = key;
  const full = 2 * Margin + (Size - 1) * Cell;
  layers.labels.replaceChildren();
  for (let i = 0; i < Size; i++) {
    const column = view.coords === 'letters' ? Letters[i] : String(i);
    const row = view.coords === 'letters' ? String(Size - i) : String(i);
    for (const y of [Margin / 2 - 2, full - Margin / 2 + 8])
      el('text', { x: at(i), y, class: 'label', 'text-anchor': 'middle', 'data-column': i }, layers.labels)
        .textContent = column;
    for (const x of [Margin / 2 - 4, full - Margin / 2 + 4])
      el('text', { x, y: at(i) + 4, class: 'label', 'text-anchor': 'middle', 'data-row': i }, layers.labels)
        .textContent = row;
  }
}

function stoneNumber(x, y, text, colour, parent) {
  el('text', { x: at(x), y: at(y), class: `number on-${colour}`, 'data-number': `${x},${y}` }, parent)
    .textContent = text;
}

function drawStones(ply) {
  layers.stones.replaceChildren();
  layers.numbers.replaceChildren();
  layers.marks.replaceChildren();
  if (!game) return;
  for (let i = 0; i < ply; i++) {
    const m = game.moves[i], colour = colourOf(i);
    el('circle', { cx: at(m.x), cy: at(m.y), r: Radius, class: `stone ${colour}`, 'data-stone': `${m.x},${m.y}`,
      'data-colour': colour }, layers.stones);
    if (view.numbers) stoneNumber(m.x, m.y, i + 1, colour, layers.numbers);
  }
  const last = ply > 0 ? game.moves[ply - 1] : null;
  if (last && !view.numbers)
    el('circle', { cx: at(last.x), cy: at(last.y), r: 4.5, class: 'last', id: 'last-move' }, layers.marks);
  if (last && view.numbers)
    el('circle', { cx: at(last.x), cy: at(last.y), r: Radius + 1.5, class: 'last-ring', id: 'last-move' },
      layers.marks);
  if (ply === game.moves.length && game.five.length) {
    const [a, b] = [game.five[0], game.five[game.five.length - 1]];
    el('line', { x1: at(a[0]), y1: at(a[1]), x2: at(b[0]), y2: at(b[1]), class: 'five-line' }, layers.marks);
    for (const [x, y] of game.five)
      el('circle', { cx: at(x), cy: at(y), r: Radius + 2.5, class: 'five-ring', 'data-five': `${x},${y}` },
        layers.marks);
  }
}

// A line of moves the engine reports, as translucent numbered stones that
// begin with `first`'s colour. With move numbers on the game's stones the
// line goes on with the game's numbering, so no two stones carry the same
// number; otherwise it counts from 1.
function drawLine(moves, first, kind) {
  const base = view.numbers ? shownPly() : 0;
  moves.forEach((m, i) => {
    const colour = i % 2 === 0 ? first : other(first);
    const group = el('g', { class: `line-stone ${kind}`, 'data-line': `${m.x},${m.y}`, 'data-index': i + 1 },
      layers.engine);
    el('circle', { cx: at(m.x), cy: at(m.y), r: Radius, class: `stone ${colour}` }, group);
    stoneNumber(m.x, m.y, base + i + 1, colour, group);
  });
}

// The analysis: its line unless a solved win is drawn instead, and its marks.
function drawAnalysis(a, withLine) {
  if (withLine) drawLine(a.pv || [], a.side || colourToMove(a.ply), 'pv');
  for (const m of a.lost || []) {
    const g = el('g', { class: 'lost', 'data-lost': `${m.x},${m.y}` }, layers.engine);
    el('line', { x1: at(m.x) - 7, y1: at(m.y) - 7, x2: at(m.x) + 7, y2: at(m.y) + 7 }, g);
    el('line', { x1: at(m.x) - 7, y1: at(m.y) + 7, x2: at(m.x) + 7, y2: at(m.y) - 7 }, g);
  }
  if (a.searching && a.running)
    el('circle', { cx: at(a.searching.x), cy: at(a.searching.y), r: Radius + 3, class: 'searching',
      'data-searching': `${a.searching.x},${a.searching.y}` }, layers.engine);
  if (a.best)
    el('circle', { cx: at(a.best.x), cy: at(a.best.y), r: Radius + 3.5, class: 'best',
      id: 'best-move', 'data-best': `${a.best.x},${a.best.y}` }, layers.engine);
}

function solutionStep(s) {
  const n = s ? s.line.length : 0;
  const chosen = view.solutionStep;
  return !chosen || chosen.ply !== shownPly() ? n : Math.max(0, Math.min(chosen.step, n));
}

function drawSolution(s) {
  const line = s.line;
  const step = solutionStep(s);
  drawLine(line.slice(0, step), s.first, 'win');
  // The next move of the win, and where the proof looked at the defender's answers.
  const next = line[step];
  if (next) {
    el('circle', { cx: at(next.x), cy: at(next.y), r: Radius + 3, class: 'next-win', id: 'next-win' },
      layers.engine);
    for (const [x, y] of next.defences || [])
      el('circle', { cx: at(x), cy: at(y), r: 4, class: 'defence', 'data-defence': `${x},${y}` }, layers.engine);
  }
}

function drawEngineLayer() {
  layers.engine.replaceChildren();
  if (!game) return;
  const a = analysisHere(), s = solutionHere();
  const win = s && s.line && s.line.length ? s : null;
  const solved = win && (view.layer === 'solution' || !a);
  if (solved) drawSolution(win);
  if (a) drawAnalysis(a, !solved);
}

function drawCursor() {
  const c = view.cursor;
  if (!c || document.activeElement !== $('board')) return layers.cursor.setAttribute('visibility', 'hidden');
  layers.cursor.setAttribute('x', at(c.x) - Cell / 2 + 2);
  layers.cursor.setAttribute('y', at(c.y) - Cell / 2 + 2);
  layers.cursor.setAttribute('visibility', 'visible');
  layers.cursor.setAttribute('data-cursor', `${c.x},${c.y}`);
}

function statusText() {
  if (!game) return waiting ? waiting.text : 'Connecting…';
  const ply = shownPly(), n = moveCount();
  if (ply < n) {
    return game.mode === 'watch'
      ? `Move ${ply} of ${n} shown.`
      : `Move ${ply} of ${n} shown: a click plays from here (the later moves are dropped).`;
  }
  switch (game.phase) {
    case 'setup':
      return game.mode === 'watch'
        ? `Placing the opening: ${colourName(game.toMove)} next. Then “Start watching”.`
        : `Placing stones: ${colourName(game.toMove)} next. Then “Start from this position”.`;
    case 'person': return `Your move (${colourName(game.toMove)}).`;
    case 'brain': {
      const ms = game.thinkingMs + (performance.now() - receivedAt);
      return `${game.thinker} (${colourName(game.toMove)}) is thinking… ${seconds(ms)}`;
    }
    default: return game.result || 'The game is over.';
  }
}

function analysisLabel(a) {
  const what = { analyse: 'Analysis', hint: 'Hint', play: `${nameOf(a.side)} thinks` }[a.kind] || 'Analysis';
  return `${what} for ${colourName(a.side)} after move ${a.ply}`;
}

function renderAnalysisPanel() {
  const box = $('analysis');
  const a = game && game.analysis;
  box.replaceChildren();
  if (!a) { box.textContent = 'No analysis yet.'; return; }
  const head = document.createElement('div');
  head.className = 'analysis-head';
  head.textContent = `${analysisLabel(a)}${a.running ? ' · thinking' : ' · stopped'}`;
  box.appendChild(head);
  if (a.ply !== shownPly()) {
    const go = document.createElement('button');
    go.type = 'button';
    go.className = 'link';
    go.textContent = 'show that position';
    go.addEventListener('click', () => showPly(a.ply));
    head.append(' · ', go);
  }
  const figures = document.createElement('div');
  figures.id = 'analysis-figures';
  const parts = [];
  if (a.depth !== undefined && a.depth !== null) parts.push(`depth ${a.depth}`);
  if (a.scoreText) parts.push(a.scoreText);
  if (a.nodes !== undefined && a.nodes !== null) parts.push(`${grouped(a.nodes)} nodes`);
  if (a.ms !== undefined && a.ms !== null) parts.push(seconds(a.ms));
  figures.textContent = a.error ? `The analysis failed: ${a.error}`
    : parts.join(' · ') || (a.running ? 'Waiting for the first figures…' : 'No figures.');
  box.appendChild(figures);
  const moves = document.createElement('div');
  moves.className = 'analysis-moves';
  moves.id = 'analysis-moves';
  const bits = [];
  if (a.best) bits.push(`best ${cellName(a.best.x, a.best.y)}`);
  if (a.searching && a.running) bits.push(`searching ${cellName(a.searching.x, a.searching.y)}`);
  if (a.lost && a.lost.length) bits.push(`lost ${a.lost.map((m) => cellName(m.x, m.y)).join(' ')}`);
  if (a.pv && a.pv.length) bits.push(`line ${a.pv.map((m) => cellName(m.x, m.y)).join(' ')}`);
  if (a.proven) bits.push(a.proven === 'win' ? 'a proven win' : 'a proven loss');
  moves.textContent = bits.join(' · ');
  box.appendChild(moves);
}

function renderSolutionPanel() {
  const s = game && game.solution;
  $('solution').hidden = !s;
  if (!s) return;
  const h = solutionHere();
  const line = h ? h.line : [];
  const here = !!h;
  const status = s.error ? `The solver failed: ${s.error}` : s.running ? 'Looking for a forced win…'
    : s.text || (line.length ? 'A forced win' : 'No forced win found');
  const side = s.side || colourToMove(Math.min(s.ply, moveCount()));
  const source = s.source === 'engine' ? `, proven by ${nameOf(side)} in play` : '';
  const where = h ? (h.followed ? ` · the game has followed it: ${line.length} moves to go` : '')
    : (s.line || []).length ? ' · go to that position to see it' : '';
  $('solution-text').textContent = `${status} (${colourName(side)} to move after move ${s.ply}${source})${where}`;
  const step = solutionStep(h);
  const stepping = here && line.length > 0;
  $('sol-step').textContent = line.length ? `${step} of ${line.length}` : '';
  $('sol-first').disabled = $('sol-back').disabled = !stepping || step === 0;
  $('sol-forward').disabled = $('sol-last').disabled = !stepping || step === line.length;
}

function moveText(m, i) {
  const who = m.by === 'placed' ? ' placed' : m.ms >= 0 ? ` ${seconds(m.ms)}` : '';
  return `${i + 1}. ${colourOf(i) === 'black' ? '●' : '○'} ${cellName(m.x, m.y)}${who}`;
}

function renderMoves() {
  const ply = shownPly();
  const key = `${game ? game.id : ''}|${view.coords}|${ply}|${game ? JSON.stringify(game.moves) : ''}`;
  if (drawn.moves === key) return;
  drawn.moves = key;
  const list = $('moves');
  list.replaceChildren();
  if (!game) return;
  game.moves.forEach((m, i) => {
    const li = document.createElement('li');
    li.textContent = moveText(m, i);
    li.dataset.ply = i + 1;
    li.tabIndex = 0;
    li.title = 'Show the position after this move';
    if (i + 1 === ply) li.className = 'current';
    li.addEventListener('click', () => showPly(i + 1));
    li.addEventListener('keydown', (e) => { if (e.key === 'Enter') showPly(i + 1); });
    list.appendChild(li);
  });
  const current = list.querySelector('.current');
  if (view.ply === null) list.scrollTop = list.scrollHeight;
  else if (current) current.scrollIntoView({ block: 'nearest' });
}

function reportLine(m) {
  const parts = [];
  if (m.depth !== undefined) parts.push(`depth ${m.depth}`, `${grouped(m.nodes)} nodes`);
  return parts.join(' · ');
}

// Who sent a message: its colour and its brain's name.
function sender(m) {
  const name = m.brain || (m.colour ? nameOf(m.colour) : '');
  return m.colour ? `${colourName(m.colour)} (${name})` : name;
}

function renderThinking() {
  const box = $('thinking');
  box.replaceChildren();
  if (!game) { box.textContent = 'Nothing yet.'; return; }
  const latest = game.messages[game.messages.length - 1];
  const report = game.messages.filter((m) => m.depth !== undefined).pop();
  if (game.phase === 'brain') {
    const line = document.createElement('div');
    line.className = 'clock';
    line.textContent = `${game.thinker} thinks about move ${game.moves.length + 1}: ` +
      `${seconds(game.thinkingMs + performance.now() - receivedAt)} of ${seconds(game.turnMs)}`;
    box.appendChild(line);
  }
  if (latest) {
    const words = document.createElement('div');
    words.className = 'words' + (latest.proven ? ` ${latest.proven}` : '');
    words.id = 'thinking-words';
    words.textContent = `Move ${latest.move}, ${sender(latest)}: ${latest.words}`;
    box.appendChild(words);
    // The figures of the latest report, also when a later line has none.
    if (report) {
      const d = document.createElement('div');
      d.textContent = report === latest ? reportLine(report) : `Move ${report.move}: ${reportLine(report)}`;
      box.appendChild(d);
    }
  } else if (game.phase !== 'brain') {
    box.textContent = 'Nothing yet.';
  }
  const key = JSON.stringify(game.messages.map((m) => [m.move, m.text, m.colour]));
  if (drawn.reports === key) return;
  drawn.reports = key;
  const list = $('reports');
  list.replaceChildren();
  for (const m of game.messages.slice().reverse()) {
    const li = document.createElement('li');
    li.textContent = `${m.move}. ${sender(m)}: ${m.words}`;
    if (m.colour) li.dataset.colour = m.colour;
    const raw = document.createElement('div');
    raw.className = 'raw';
    raw.textContent = `MESSAGE ${m.text}`;
    li.appendChild(raw);
    list.appendChild(li);
  }
}

// The whole page from the state and the page's choices.
function render() {
  const ply = shownPly(), n = moveCount();
  drawLabels();
  drawStones(ply);
  drawEngineLayer();
  drawCursor();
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
  $('analyse').disabled = !game;
  $('hint').disabled = !game || game.mode !== 'play' || game.phase !== 'person' || ply < n;
  $('stop').disabled = !searching;
  $('solve').disabled = !game || config.solver === false || !!(game.solution && game.solution.running);
  $('solve').title = config.solver === false ? 'No solver (kavrin-solve) beside this server'
    : 'Look for a forced win (S)';
  $('numbers').checked = view.numbers;
  $('coords').value = view.coords;
  for (const [id, text] of [['fault', game && game.fault], ['note', game && game.note]]) {
    $(id).hidden = !text;
    $(id).textContent = text || '';
  }
  renderAnalysisPanel();
  renderSolutionPanel();
  renderThinking();
  renderMoves();
}

// ---- Talking to the server -------------------------------------------------

function showError(text) {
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
      { status: response.status, retryMs: data.retryMs });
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
  // A shown position that is (again) the latest follows the game from there.
  if (view.ply !== null && view.ply >= state.moves.length) view.ply = null;
  // A new solved win is drawn whole, over whatever the analysis shows.
  const key = solutionKeyOf(state.solution);
  if (key !== view.solutionKey) {
    view.solutionKey = key;
    view.solutionStep = null;
    if (state.solution && (state.solution.line || []).length) view.layer = 'solution';
  }
  game = state;
  gameId = state.id;
  waiting = null;
  receivedAt = performance.now();
  render();
}

// The path of a request about this page's game; none while there is no game.
function gamePath(suffix) { return gameId ? `/api/games/${gameId}${suffix}` : null; }

async function act(suffix, body) {
  const path = gamePath(suffix), asked = gameCount;
  if (!path) return false;
  try {
    const state = await request('POST', path, body);
    if (asked !== gameCount) return false;
    accept(state);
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
async function openGame(body) {
  clearTimeout(openGame.timer);
  try {
    accept(await request('POST', '/api/games', body));
  } catch (e) {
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
  gameId = null;
  game = null;
  render();
  openGame(newGameBody());
}

async function poll(waitMs) {
  if (polling || !gameId) return;
  polling = true;
  try {
    const wait = waitMs ? `&wait=${waitMs}` : '';
    accept(await request('GET', `/api/games/${gameId}?since=${game ? game.version : -1}${wait}`));
  } catch (e) {
    if (e.status === 404) {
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
  view.ply = ply >= moveCount() ? null : Math.max(0, ply);
  render();
}

async function clickCell(x, y) {
  if (!game) return;
  const ply = shownPly(), n = moveCount();
  if (ply === n) return act('/move', { x, y });
  if (game.mode === 'watch') return;
  if (taken(ply).has(`${x},${y}`)) return showError(`${cellName(x, y)} is taken`);
  const dropped = n - ply;
  if (!window.confirm(`Play ${cellName(x, y)} after move ${ply}? The ${dropped} later ` +
    `move${dropped === 1 ? '' : 's'} of this game are dropped.`)) return;
  if (await act('/rewind', { ply })) act('/move', { x, y });
}

async function engineFromHere() {
  if (!game) return;
  const ply = shownPly(), dropped = moveCount() - ply;
  if (!window.confirm(`Let the brain move after move ${ply}? The ${dropped} later ` +
    `move${dropped === 1 ? '' : 's'} of this game are dropped.`)) return;
  act('/rewind', { ply, engine: true });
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
function stopAnalysis() { if (!$('stop').disabled) act('/analyse/stop', {}); }
function solve() {
  if (!game) return;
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

function setMode(next) {
  mode = next;
  $('tab-play').classList.toggle('active', mode === 'play');
  $('tab-watch').classList.toggle('active', mode === 'watch');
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

function pageKey(e) {
  if (e.ctrlKey || e.metaKey || e.altKey || /^(INPUT|SELECT|TEXTAREA)$/.test(e.target.tagName)) return;
  const keys = {
    ',': () => showPly(shownPly() - 1), '.': () => showPly(shownPly() + 1),
    Home: () => showPly(0), End: () => showPly(moveCount()),
    a: analyse, h: hint, s: solve, Escape: stopAnalysis,
    n: () => { $('numbers').click(); },
  };
  const handler = keys[e.key.length === 1 ? e.key.toLowerCase() : e.key];
  if (!handler) return;
  e.preventDefault();
  handler();
}

async function start() {
  drawBoard();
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
  $('stop').addEventListener('click', stopAnalysis);
  $('solve').addEventListener('click', solve);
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
    act('/sgf', { sgf });
  });
  window.addEventListener('pagehide', closeGame);
  window.addEventListener('pageshow', (e) => { if (e.persisted && !gameId) openGame(newGameBody()); });
  await openGame(newGameBody());
  pollLoop();
  // The thinking clock runs between polls.
  setInterval(() => { if (game && game.phase === 'brain') render(); }, 100);
}

start().catch((e) => showError(`The page stopped: ${e.message}`));
