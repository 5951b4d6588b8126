// The panel's parts, each drawn from the state and the page's choices: the
// status line, the analysis, the solved win, the move tree and the brains'
// thinking. Buttons made here call the page's actions in app.js.
'use strict';

function cellName(x, y) {
  return view.coords === 'letters' ? `${Letters[x]}${Size - y}` : `${x},${y}`;
}
function colourName(c) { return c === 'black' || c === 1 ? 'Black' : 'White'; }
function other(colour) { return colour === 'black' ? 'white' : 'black'; }
function seconds(ms) { return ms < 0 ? '' : `${(ms / 1000).toFixed(ms < 10000 ? 2 : 1)} s`; }
function grouped(n) { return Number(n).toLocaleString('en-US'); }
function stoneMark(colour) { return colour === 'black' ? '●' : '○'; }

// A line of moves as text in the chosen notation, numbered on from `ply`:
// "13. ● J11 14. ○ K10 ...".
function lineText(moves, first, ply) {
  return moves.map((m, i) => `${ply + i + 1}. ${stoneMark(i % 2 ? other(first) : first)} ${cellName(m.x, m.y)}`)
    .join(' ');
}

function statusText() {
  if (!game) return waiting ? waiting.text : 'Connecting…';
  const ply = shownPly(), n = moveCount();
  if (game.edited) {
    const black = game.moves.filter((m) => m.colour === 'black').length;
    return `Editing: ${black} black and ${n - black} white stones, ${colourName(game.toMove)} to move. ` +
      'A click puts the chosen stone or erases one.';
  }
  if (ply < n) {
    return game.mode === 'watch'
      ? `Move ${ply} of ${n} shown.`
      : `Move ${ply} of ${n} shown: a click plays here as ${colourName(colourToMove(ply))}, the later moves stay ` +
        'as a variation.';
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

function button(text, title, onClick, id) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  b.title = title;
  if (id) b.id = id;
  b.addEventListener('click', onClick);
  return b;
}

// One evaluation: the last completed iteration's, labelled with its depth.
// While the next one runs, its nodes and time count on as the brain's
// progress lines give them, labelled with that iteration's depth; a brain
// that writes none gets the time counted here since the analysis began.
function renderAnalysisPanel() {
  const box = $('analysis');
  const a = game && game.analysis;
  box.replaceChildren();
  $('analysis-actions').hidden = !(a && (a.pv || []).length);
  if (!a) { box.textContent = 'No analysis yet.'; return; }
  const head = document.createElement('div');
  head.className = 'analysis-head';
  head.textContent = `${analysisLabel(a)}${a.running ? ' · thinking' : ' · stopped'}`;
  box.appendChild(head);
  if (a.ply !== shownPly()) {
    const go = button('show that position', '', () => showPly(a.ply));
    go.className = 'link';
    head.append(' · ', go);
  }
  const figures = document.createElement('div');
  figures.id = 'analysis-figures';
  const parts = [];
  if (a.depth !== undefined && a.depth !== null) parts.push(`depth ${a.depth}${a.running ? ' done' : ''}`);
  if (a.scoreText) parts.push(a.scoreText);
  const p = a.running && a.progress;
  if (p) {
    parts.push(`depth ${p.depth} running: ${grouped(p.nodes)} nodes, ${seconds(p.ms)}`);
  } else {
    if (a.nodes !== undefined && a.nodes !== null) parts.push(`${grouped(a.nodes)} nodes`);
    if (a.running && a.elapsedMs !== undefined) {
      parts.push(`${seconds(a.elapsedMs + performance.now() - receivedAt)} so far`);
    } else if (a.ms !== undefined && a.ms !== null) {
      parts.push(seconds(a.ms));
    }
  }
  let words = parts.join(' · ');
  if (!words && !a.running && a.best) {
    // A move answered without a search: a five to make or to stop, or an
    // opening move on a nearly empty board.
    words = `The engine answered at once with ${cellName(a.best.x, a.best.y)}: no search was needed here.`;
  }
  figures.textContent = a.error ? `The analysis failed: ${a.error}`
    : words || (a.running ? 'Waiting for the first figures…' : 'No figures.');
  box.appendChild(figures);
  const moves = document.createElement('div');
  moves.className = 'analysis-moves';
  moves.id = 'analysis-moves';
  const bits = [];
  if (a.best) bits.push(`best ${cellName(a.best.x, a.best.y)}`);
  if (a.searching && a.running) bits.push(`searching ${cellName(a.searching.x, a.searching.y)}`);
  const lost = a.lost || [];
  if (lost.length) {
    const listed = lost.slice(0, 12).map((m) => cellName(m.x, m.y)).join(' ');
    bits.push(`lost ${listed}${lost.length > 12 ? ` and ${lost.length - 12} more moves lose` : ''}`);
  }
  if (a.proven) bits.push(a.proven === 'win' ? 'a proven win' : 'a proven loss');
  moves.textContent = bits.join(' · ');
  if (a.pv && a.pv.length) {
    moves.append(bits.length ? ' · line ' : 'line ');
    a.pv.forEach((m, i) => {
      moveItem(moves, { colour: i % 2 ? other(a.side) : a.side, at: [m.x, m.y] }, a.ply + i + 1);
      moves.append(' ');
    });
  }
  box.appendChild(moves);
}

function renderSolutionPanel() {
  const s = game && game.solution;
  $('solution').hidden = !s;
  if (!s) return;
  const h = solutionHere();
  const line = h ? h.line : [];
  const status = s.refused ? `Not solved: ${s.refused}.`
    : s.error === 'stopped' ? 'Stopped.'
    : s.error ? `The solver failed: ${s.error}` : s.running ? 'Looking for a forced win…'
    : s.text || (line.length ? 'A forced win' : 'No forced win found');
  const side = s.side || colourToMove(Math.min(s.ply, moveCount()));
  const source = s.source === 'engine' ? `, proven by ${nameOf(side)} in play` : '';
  const where = h ? (h.followed ? ` · the game has followed it: ${line.length} moves to go` : '')
    : (s.line || []).length ? ' · go to that position to see it' : '';
  $('solution-text').textContent = `${status} (${colourName(side)} to move after move ${s.ply}${source})${where}`;
  // What the other side would have if it were to move, so that Solve and
  // Analyse never disagree unexplained.
  const o = s.other;
  $('solution-other').textContent = !o ? '' : o.verdict === 'none'
    ? `${colourName(other(side))}, if it were to move: no forced win found.`
    : `${colourName(other(side))} threatens: ${o.text}${o.first ? ` from ${cellName(o.first.x, o.first.y)}` : ''}.`;
  const step = solutionStep(h);
  const stepping = !!h && line.length > 0;
  const text = $('solution-line');
  text.replaceChildren();
  line.forEach((m, i) => {
    const span = document.createElement('span');
    const colour = i % 2 ? other(h.first) : h.first;
    span.className = `step${i < step ? ' done' : ''}`;
    span.dataset.step = i + 1;
    moveItem(span, { colour, at: [m.x, m.y] }, s.ply + h.followed + i + 1);
    span.addEventListener('click', () => stepSolution(i + 1));
    text.append(span, ' ');
  });
  $('sol-step').textContent = line.length ? `${step} of ${line.length}` : '';
  $('sol-first').disabled = $('sol-back').disabled = !stepping || step === 0;
  $('sol-forward').disabled = $('sol-last').disabled = !stepping || step === line.length;
  $('sol-add').disabled = $('sol-copy').disabled = !stepping;
  $('sol-tree').hidden = !(s.proofMoves > 0);
  $('sol-tree').disabled = !stepping || !!game.edited;
  $('sol-tree').title = `Add every defence the proof covered to the game as variations (${s.proofMoves || 0} moves)`;
}

// ---- The move tree -----------------------------------------------------------

function nodeDepth(id) {
  let depth = 0;
  for (let at = id; at > 0; at = game.tree[at].parent) depth++;
  return depth;
}

// A move of the list: its number, a stone of its colour (drawn as a dot,
// so that it reads the same in both schemes; the mark is its text), its cell.
function moveItem(parent, node, number, rest) {
  const dot = document.createElement('span');
  dot.className = `move-dot ${node.colour}`;
  dot.textContent = stoneMark(node.colour);
  parent.append(`${number}. `, dot, ` ${cellName(node.at[0], node.at[1])}${rest || ''}`);
}

// A variation from node `id`: its moves in a row down the main continuation,
// with the variations branching off it nested below the move they follow.
function variationBlock(id, shownNode) {
  const block = document.createElement('div');
  block.className = 'variation';
  block.dataset.variation = id;
  let at = id, number = nodeDepth(id);
  const tools = document.createElement('span');
  tools.className = 'var-tools';
  tools.append(button('▲', 'Make this variation the main line', () => promote(id)),
    button('✕', 'Delete this variation', () => deleteNode(id)));
  // The alternatives to a move follow it, as in the line in play.
  let row = block, pending = [];
  for (let first = true; at !== undefined; first = false) {
    const node = game.tree[at];
    const span = document.createElement('span');
    span.className = `var-move${at === shownNode ? ' current' : ''}`;
    span.dataset.node = at;
    moveItem(span, node, number);
    const target = at;
    span.addEventListener('click', () => goToNode(target));
    row.append(span, ' ');
    if (first) row.append(tools, ' ');
    if (pending.length) {
      for (const alt of pending) block.appendChild(variationBlock(alt, shownNode));
      row = document.createElement('div');
      block.appendChild(row);
    }
    pending = node.children.slice(1);
    at = node.children[0];
    number++;
  }
  for (const alt of pending) block.appendChild(variationBlock(alt, shownNode));
  return block;
}

// The line in play, one move a row; after each move the variations that
// branch off at it (the other answers to the move before), indented.
function renderMoves() {
  const ply = shownPly();
  const key = `${game ? game.id : ''}|${view.coords}|${ply}|` +
    `${game ? JSON.stringify([game.tree, game.line, game.review && game.review.marks]) : ''}`;
  if (drawn.moves === key) return;
  drawn.moves = key;
  const list = $('moves');
  list.replaceChildren();
  if (!game || !game.tree) return;
  const line = game.line, tree = game.tree;
  const shownNode = ply > 0 ? line[ply - 1] : 0;
  const rows = document.createElement('ol');
  list.appendChild(rows);
  line.forEach((id, i) => {
    const node = tree[id], m = game.moves[i];
    const li = document.createElement('li');
    const who = m.ms >= 0 ? ` ${seconds(m.ms)}` : m.by === 'placed' ? ' placed' : '';
    moveItem(li, node, i + 1, who);
    li.dataset.ply = i + 1;
    li.dataset.node = id;
    li.tabIndex = 0;
    li.title = 'Show the position after this move';
    if (i + 1 === ply) li.className = 'current';
    li.addEventListener('click', () => showPly(i + 1));
    li.addEventListener('keydown', (e) => { if (e.key === 'Enter') showPly(i + 1); });
    const siblings = tree[node.parent].children;
    // The line runs through a variation here: it can be made the main line.
    if (siblings[0] !== id) {
      const tools = document.createElement('span');
      tools.className = 'var-tools';
      tools.append(button('▲', 'Make this variation the main line', () => promote(id)),
        button('✕', 'Delete this variation', () => deleteNode(id)));
      li.append(' ', tools);
    }
    rows.appendChild(li);
    const alternatives = siblings.filter((s) => s !== id);
    if (alternatives.length) {
      const holder = document.createElement('li');
      holder.className = 'branches';
      for (const alt of alternatives) holder.appendChild(variationBlock(alt, shownNode));
      rows.appendChild(holder);
    }
  });
  markMoves(rows);
  // Moves below the end of the line (after a takeback, say).
  const end = line.length ? line[line.length - 1] : 0;
  if (tree[end] && tree[end].children.length) {
    const holder = document.createElement('li');
    holder.className = 'branches';
    for (const alt of tree[end].children) holder.appendChild(variationBlock(alt, shownNode));
    rows.appendChild(holder);
  }
  keepCurrentInView();
}

// The shown move stays in view; only the list scrolls, never the page.
function keepCurrentInView() {
  const list = $('moves');
  const current = list.querySelector('.current');
  if (view.ply === null && !current) list.scrollTop = list.scrollHeight;
  else if (current) {
    const top = current.offsetTop, bottom = top + current.offsetHeight;
    if (top < list.scrollTop) list.scrollTop = top;
    else if (bottom > list.scrollTop + list.clientHeight) list.scrollTop = bottom - list.clientHeight;
  }
}

// ---- The brains' thinking ------------------------------------------------------

// Who sent a message: its colour and its brain's name.
function sender(m) {
  const name = m.brain || (m.colour ? nameOf(m.colour) : '');
  return m.colour ? `${colourName(m.colour)} (${name})` : name;
}

// The clock of the brain to move and its latest words that are not an
// evaluation: the evaluation is the analysis panel's alone, so that one
// score is on the screen at a time. The raw lines are kept below.
function renderThinking() {
  const box = $('thinking');
  box.replaceChildren();
  if (!game) { box.textContent = 'Nothing yet.'; return; }
  if (game.phase === 'brain') {
    const line = document.createElement('div');
    line.className = 'clock';
    line.textContent = `${game.thinker} thinks about move ${game.moves.length + 1}: ` +
      `${seconds(game.thinkingMs + performance.now() - receivedAt)} of ${seconds(game.turnMs)}`;
    box.appendChild(line);
  }
  const latest = game.messages.filter((m) => m.depth === undefined).pop();
  if (latest) {
    const words = document.createElement('div');
    words.className = 'words' + (latest.proven ? ` ${latest.proven}` : '');
    words.id = 'thinking-words';
    words.textContent = `Move ${latest.move}, ${sender(latest)}: ${latest.words}`;
    box.appendChild(words);
  } else if (game.phase !== 'brain') {
    box.textContent = game.messages.length ? 'Its evaluation is in the analysis above.' : 'Nothing yet.';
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
