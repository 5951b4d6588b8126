// The board page: draws the game the server keeps, sends the person's
// clicks and choices as small JSON requests, and polls for the brain's
// moves and thinking.
'use strict';

const Size = 20, Cell = 32, Margin = 44, Radius = 14.5;
const PollMs = 200;
const svgNs = 'http://www.w3.org/2000/svg';
const $ = (id) => document.getElementById(id);

let config = { brains: [], openings: [] };
let game = null;           // the last state from the server
let gameId = sessionStorage.getItem('kavrin-game');
let mode = 'play';
let polling = false;
let receivedAt = 0;        // when the state with thinkingMs arrived
let layers = {};

function at(i) { return Margin + i * Cell; }

function el(name, attributes, parent) {
  const node = document.createElementNS(svgNs, name);
  for (const [k, v] of Object.entries(attributes || {})) node.setAttribute(k, v);
  if (parent) parent.appendChild(node);
  return node;
}

// The empty board: wood, lines, star points, coordinates, and a hit area per cell.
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
  el('stop', { offset: '0%', 'stop-color': '#ecc47c' }, wood);
  el('stop', { offset: '100%', 'stop-color': '#d9a95c' }, wood);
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
  for (const x of [3, 16]) for (const y of [3, 16])
    el('circle', { cx: at(x), cy: at(y), r: 3, fill: '#5a3e1b' }, grid);
  const labels = el('g', {}, svg);
  for (let i = 0; i < Size; i++) {
    for (const y of [Margin / 2 - 2, full - Margin / 2 + 8])
      el('text', { x: at(i), y, class: 'label', 'text-anchor': 'middle' }, labels).textContent = i;
    for (const x of [Margin / 2 - 4, full - Margin / 2 + 4])
      el('text', { x, y: at(i) + 4, class: 'label', 'text-anchor': 'middle' }, labels).textContent = i;
  }
  layers.stones = el('g', { filter: 'url(#shadow)' }, svg);
  layers.marks = el('g', {}, svg);
  layers.ghost = el('circle', { r: Radius, class: 'ghost', visibility: 'hidden' }, svg);
  const hits = el('g', {}, svg);
  for (let x = 0; x < Size; x++) for (let y = 0; y < Size; y++) {
    const hit = el('rect', { x: at(x) - Cell / 2, y: at(y) - Cell / 2, width: Cell, height: Cell, class: 'hit',
      'data-x': x, 'data-y': y, 'data-cell': `${x},${y}` }, hits);
    hit.addEventListener('click', () => play(x, y));
    hit.addEventListener('mouseenter', () => showGhost(x, y));
    hit.addEventListener('mouseleave', () => layers.ghost.setAttribute('visibility', 'hidden'));
  }
}

function cellsOf(state) {
  const cells = new Map();
  state.moves.forEach((m, i) => cells.set(`${m.x},${m.y}`, i));
  return cells;
}

function myTurn() {
  return game && (game.phase === 'setup' || (game.mode === 'play' && game.phase === 'person'));
}

function showGhost(x, y) {
  const ghost = layers.ghost;
  if (!myTurn() || cellsOf(game).has(`${x},${y}`)) return ghost.setAttribute('visibility', 'hidden');
  ghost.setAttribute('cx', at(x));
  ghost.setAttribute('cy', at(y));
  ghost.setAttribute('class', `ghost stone ${game.toMove === 1 ? 'black' : 'white'}`);
  ghost.setAttribute('visibility', 'visible');
}

function colourName(c) { return c === 1 ? 'Black' : 'White'; }
function seconds(ms) { return ms < 0 ? '' : `${(ms / 1000).toFixed(ms < 10000 ? 2 : 1)} s`; }
function grouped(n) { return n.toLocaleString('en-US'); }

function drawStones() {
  layers.stones.replaceChildren();
  layers.marks.replaceChildren();
  game.moves.forEach((m, i) => {
    const colour = i % 2 === 0 ? 'black' : 'white';
    el('circle', { cx: at(m.x), cy: at(m.y), r: Radius, class: `stone ${colour}`, 'data-stone': `${m.x},${m.y}`,
      'data-colour': colour }, layers.stones);
  });
  const last = game.moves[game.moves.length - 1];
  if (last) el('circle', { cx: at(last.x), cy: at(last.y), r: 4.5, class: 'last', id: 'last-move' }, layers.marks);
  if (game.five.length) {
    const [a, b] = [game.five[0], game.five[game.five.length - 1]];
    el('line', { x1: at(a[0]), y1: at(a[1]), x2: at(b[0]), y2: at(b[1]), class: 'five-line' }, layers.marks);
    for (const [x, y] of game.five)
      el('circle', { cx: at(x), cy: at(y), r: Radius + 2.5, class: 'five-ring', 'data-five': `${x},${y}` },
        layers.marks);
  }
}

function statusText() {
  const name = (c) => (c === 1 ? game.black : game.white) || colourName(c);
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

function render() {
  drawStones();
  $('status').textContent = statusText();
  $('status').className = 'status' + (game.phase === 'over' ? ' over' : '');
  $('name-black').textContent = game.black || 'Black';
  $('name-white').textContent = game.white || 'White';
  $('handover').hidden = game.phase !== 'setup';
  $('handover').textContent = game.mode === 'watch' ? 'Start watching' : 'Start from this position';
  $('takeback').disabled = game.mode === 'watch' || game.moves.length === 0;
  $('download').href = `/api/games/${game.id}/sgf`;
  for (const [id, text] of [['fault', game.fault], ['note', game.note]]) {
    $(id).hidden = !text;
    $(id).textContent = text;
  }
  renderThinking();
  const moves = $('moves');
  moves.replaceChildren();
  game.moves.forEach((m, i) => {
    const li = document.createElement('li');
    const who = m.by === 'placed' ? ' placed' : m.ms >= 0 ? ` ${seconds(m.ms)}` : '';
    li.textContent = `${i + 1}. ${i % 2 === 0 ? '●' : '○'} ${m.x},${m.y}${who}`;
    moves.appendChild(li);
  });
  moves.scrollTop = moves.scrollHeight;
}

function reportLine(m) {
  const parts = [];
  if (m.depth !== undefined) parts.push(`depth ${m.depth}`, `${grouped(m.nodes)} nodes`);
  return parts.join(' · ');
}

function renderThinking() {
  const box = $('thinking');
  const latest = game.messages[game.messages.length - 1];
  const report = game.messages.filter((m) => m.depth !== undefined).pop();
  box.replaceChildren();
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
    words.textContent = `Move ${latest.move}, ${latest.brain}: ${latest.words}`;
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
  const list = $('reports');
  list.replaceChildren();
  for (const m of game.messages.slice().reverse()) {
    const li = document.createElement('li');
    li.textContent = `${m.move}. ${m.brain}: ${m.words}`;
    const raw = document.createElement('div');
    raw.className = 'raw';
    raw.textContent = `MESSAGE ${m.text}`;
    li.appendChild(raw);
    list.appendChild(li);
  }
}

function showError(text) {
  const box = $('error');
  box.textContent = text;
  box.hidden = false;
  clearTimeout(showError.timer);
  showError.timer = setTimeout(() => { box.hidden = true; }, 5000);
}

async function request(method, path, body) {
  const response = await fetch(path, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  let data = {};
  try { data = await response.json(); } catch (e) { data = { error: `the server answered ${response.status}` }; }
  if (!response.ok) throw Object.assign(new Error(data.error || `error ${response.status}`), { status: response.status });
  return data;
}

function accept(state) {
  if (!state.moves) return;  // unchanged
  if (!game) setMode(state.mode);
  game = state;
  gameId = state.id;
  sessionStorage.setItem('kavrin-game', gameId);
  receivedAt = performance.now();
  render();
}

async function act(method, path, body) {
  try {
    accept(await request(method, path, body));
  } catch (e) {
    showError(e.message);
    if (e.status === 404) { gameId = null; sessionStorage.removeItem('kavrin-game'); }
  }
}

function play(x, y) {
  if (!game) return;
  act('POST', `/api/games/${gameId}/move`, { x, y });
}

function newGameBody() {
  const opening = $('opening').value;
  const body = { mode, turnMs: Number($('turn').value), first: $('first').value };
  if (mode === 'play') body.brain = Number($('brain').value);
  else Object.assign(body, { black: Number($('black').value), white: Number($('white').value) });
  if (opening === 'hand') body.setup = true;
  else if (opening !== 'none') body.opening = Number(opening);
  return body;
}

async function newGame() {
  const body = newGameBody();
  if (gameId) {
    try {
      return accept(await request('POST', `/api/games/${gameId}/new`, body));
    } catch (e) {
      if (e.status !== 404) return showError(e.message);
    }
  }
  await act('POST', '/api/games', body);
}

async function poll() {
  if (polling) return;
  polling = true;
  try {
    if (gameId) accept(await request('GET', `/api/games/${gameId}?since=${game ? game.version : -1}`));
  } catch (e) {
    if (e.status === 404) {
      gameId = null;
      sessionStorage.removeItem('kavrin-game');
      showError('This game was closed after being idle; start a new one.');
    }
  } finally {
    polling = false;
  }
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

async function start() {
  drawBoard();
  config = await request('GET', '/api/config');
  for (const id of ['brain', 'black', 'white'])
    config.brains.forEach((name, i) => $(id).add(new Option(name, i)));
  if (config.brains.length > 1) $('white').value = 1;
  config.openings.forEach((stones, i) => $('opening').add(new Option(`Opening ${i + 1} (${stones.length} stones)`, i)));
  $('tab-play').addEventListener('click', () => setMode('play'));
  $('tab-watch').addEventListener('click', () => setMode('watch'));
  $('setup').addEventListener('submit', (e) => { e.preventDefault(); newGame(); });
  $('handover').addEventListener('click', () =>
    act('POST', `/api/games/${gameId}/handover`, game.mode === 'play' ? { first: $('first').value } : {}));
  $('takeback').addEventListener('click', () => act('POST', `/api/games/${gameId}/takeback`, {}));
  $('upload').addEventListener('change', async (e) => {
    const file = e.target.files[0];
    if (!file) return;
    const sgf = await file.text();
    e.target.value = '';
    if (!gameId) await act('POST', '/api/games', { mode: 'play', setup: true });
    if (gameId) act('POST', `/api/games/${gameId}/sgf`, { sgf });
  });
  if (gameId) await poll();
  if (!gameId) await act('POST', '/api/games', newGameBody());
  setInterval(poll, PollMs);
  setInterval(() => {
    if (game && game.phase === 'brain') {
      $('status').textContent = statusText();
      renderThinking();
    }
  }, 100);
}

start().catch((e) => showError(`The page cannot reach the server: ${e.message}`));
