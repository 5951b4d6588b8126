// The board's drawing: the wood and grid once, then on every render the
// stones of the shown position, their marks, and the engine's layer above
// them (its line as translucent numbered stones, the moves it searches, the
// moves that lose, a solved win with the defences the proof covered, and the
// threats of either side). Nothing here sends a request; app.js decides what
// is shown and calls these.
'use strict';

const Size = 20, Cell = 32, Margin = 44, Radius = 14.5;
// At most this many losing moves are marked; the panel counts the rest.
const LostMarks = 40;
// Letters for columns: twenty letters A-T fit the twenty columns exactly, so
// none is skipped (Go boards skip I only to reach nineteen letters past H;
// Gomoku boards name the columns straight through). Rows count 1-20 from the
// bottom line up, as written under common boards.
const Letters = 'ABCDEFGHIJKLMNOPQRST';
const svgNs = 'http://www.w3.org/2000/svg';
const $ = (id) => document.getElementById(id);
const layers = {};
const drawn = {};          // keys of what was last drawn, so a part is rebuilt only when it changes

function at(i) { return Margin + i * Cell; }

function el(name, attributes, parent) {
  const node = document.createElementNS(svgNs, name);
  for (const [k, v] of Object.entries(attributes || {})) node.setAttribute(k, v);
  if (parent) parent.appendChild(node);
  return node;
}

// The empty board: wood, lines, star points, and a hit area per cell. The
// coordinates along the edges are drawn by drawLabels, as they follow a choice.
function drawBoard(onClick, onEnter, onLeave) {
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
  // Threats and lost moves lie under the stones and the engine's line, so
  // that no mark hides a number.
  layers.under = el('g', { id: 'under-layer' }, svg);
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
    hit.addEventListener('click', () => onClick(x, y));
    hit.addEventListener('mouseenter', () => onEnter(x, y));
    hit.addEventListener('mouseleave', onLeave);
  }
}

function drawLabels(coords) {
  if (drawn.labels === coords) return;
  drawn.labels = coords;
  const full = 2 * Margin + (Size - 1) * Cell;
  layers.labels.replaceChildren();
  for (let i = 0; i < Size; i++) {
    const column = coords === 'letters' ? Letters[i] : String(i);
    const row = coords === 'letters' ? String(Size - i) : String(i);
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

// The stones: [{x, y, colour}] in the order played; numbers when asked, the
// last one marked, and the five of a finished game.
function drawStones(stones, numbers, five) {
  layers.stones.replaceChildren();
  layers.numbers.replaceChildren();
  layers.marks.replaceChildren();
  stones.forEach((m, i) => {
    el('circle', { cx: at(m.x), cy: at(m.y), r: Radius, class: `stone ${m.colour}`, 'data-stone': `${m.x},${m.y}`,
      'data-colour': m.colour }, layers.stones);
    if (numbers) stoneNumber(m.x, m.y, i + 1, m.colour, layers.numbers);
  });
  const last = stones[stones.length - 1];
  if (last && !numbers)
    el('circle', { cx: at(last.x), cy: at(last.y), r: 4.5, class: 'last', id: 'last-move' }, layers.marks);
  if (last && numbers)
    el('circle', { cx: at(last.x), cy: at(last.y), r: Radius + 1.5, class: 'last-ring', id: 'last-move' },
      layers.marks);
  if (five && five.length) {
    const [a, b] = [five[0], five[five.length - 1]];
    el('line', { x1: at(a[0]), y1: at(a[1]), x2: at(b[0]), y2: at(b[1]), class: 'five-line' }, layers.marks);
    for (const [x, y] of five)
      el('circle', { cx: at(x), cy: at(y), r: Radius + 2.5, class: 'five-ring', 'data-five': `${x},${y}` },
        layers.marks);
  }
}

// A line of moves the engine reports, as translucent numbered stones that
// begin with `first`'s colour and are numbered on from `base`.
function drawLine(moves, first, kind, base) {
  moves.forEach((m, i) => {
    const colour = i % 2 === 0 ? first : (first === 'black' ? 'white' : 'black');
    const group = el('g', { class: `line-stone ${kind}`, 'data-line': `${m.x},${m.y}`, 'data-index': i + 1 },
      layers.engine);
    el('circle', { cx: at(m.x), cy: at(m.y), r: Radius, class: `stone ${colour}` }, group);
    stoneNumber(m.x, m.y, base + i + 1, colour, group);
  });
}

// Cells the analysis marks as lost: a small cross in the cell's upper right
// corner, under everything else, never on a cell of the line or the best
// move; at most LostMarks of them. The number left out.
function drawLost(lost, skip) {
  const shown = lost.filter((m) => !skip.has(`${m.x},${m.y}`)).slice(0, LostMarks);
  for (const m of shown) {
    const cx = at(m.x) + 10, cy = at(m.y) - 10;
    const g = el('g', { class: 'lost', 'data-lost': `${m.x},${m.y}` }, layers.under);
    el('line', { x1: cx - 3.5, y1: cy - 3.5, x2: cx + 3.5, y2: cy + 3.5 }, g);
    el('line', { x1: cx - 3.5, y1: cy + 3.5, x2: cx + 3.5, y2: cy - 3.5 }, g);
  }
  return lost.length - shown.length;
}

// The analysis: its line unless a solved win is drawn instead, and its marks.
function drawAnalysis(a, first, base, withLine) {
  const line = withLine ? a.pv || [] : [];
  if (withLine) drawLine(line, first, 'pv', base);
  const skip = new Set(line.map((m) => `${m.x},${m.y}`));
  if (a.best) skip.add(`${a.best.x},${a.best.y}`);
  drawLost(a.lost || [], skip);
  if (a.searching && a.running)
    el('circle', { cx: at(a.searching.x), cy: at(a.searching.y), r: Radius + 3, class: 'searching',
      'data-searching': `${a.searching.x},${a.searching.y}` }, layers.engine);
  if (a.best)
    el('circle', { cx: at(a.best.x), cy: at(a.best.y), r: Radius + 3.5, class: 'best',
      id: 'best-move', 'data-best': `${a.best.x},${a.best.y}` }, layers.engine);
}

// A solved win up to `step` of its moves; at the next attacker move, the
// defender's answers the proof covered: its defence points as dots and the
// fours that gain it a tempo as rings.
function drawSolution(s, step, base) {
  drawLine(s.line.slice(0, step), s.first, 'win', base);
  const next = s.line[step];
  if (!next) return;
  el('circle', { cx: at(next.x), cy: at(next.y), r: Radius + 3, class: 'next-win', id: 'next-win' }, layers.engine);
  const answers = next.side === 'attacker' ? next : s.line[step - 1];
  if (!answers || answers.side !== 'attacker') return;
  for (const [x, y] of answers.defences || [])
    el('circle', { cx: at(x), cy: at(y), r: 4, class: 'defence', 'data-defence': `${x},${y}` }, layers.engine);
  for (const [x, y] of answers.counterFours || [])
    el('circle', { cx: at(x), cy: at(y), r: 7, class: 'counter-four', 'data-counter-four': `${x},${y}` },
      layers.engine);
}

// Threat cells of both sides: {black: {five, openFour, four}, white: {...}},
// each a list of [x, y]; a cell in its side's colour, stronger for a
// stronger threat.
function drawThreats(threats) {
  if (!threats) return;
  for (const colour of ['black', 'white'])
    for (const kind of ['four', 'openFour', 'five'])
      for (const [x, y] of (threats[colour] || {})[kind] || [])
        el('rect', { x: at(x) - 9, y: at(y) - 9, width: 18, height: 18, rx: 4,
          class: `threat ${colour} ${kind}`, 'data-threat': `${colour}:${kind}:${x},${y}` }, layers.under);
}

function drawCursor(cursor) {
  if (!cursor || document.activeElement !== $('board')) return layers.cursor.setAttribute('visibility', 'hidden');
  layers.cursor.setAttribute('x', at(cursor.x) - Cell / 2 + 2);
  layers.cursor.setAttribute('y', at(cursor.y) - Cell / 2 + 2);
  layers.cursor.setAttribute('visibility', 'visible');
  layers.cursor.setAttribute('data-cursor', `${cursor.x},${cursor.y}`);
}

function drawGhost(x, y, colour) {
  const ghost = layers.ghost;
  if (!colour) return ghost.setAttribute('visibility', 'hidden');
  ghost.setAttribute('cx', at(x));
  ghost.setAttribute('cy', at(y));
  ghost.setAttribute('class', `ghost stone ${colour}`);
  ghost.setAttribute('visibility', 'visible');
}
