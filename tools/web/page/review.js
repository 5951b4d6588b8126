// The review of the game (kavrin-review, run by the server): its progress,
// the engine's evaluation across the game as a graph under the board (a
// click goes to that move), and the marks on the moves; a mark opens the
// position its line starts from, with the missed or allowed line drawn.
'use strict';

const MarkWords = { missed: '?', allowed: '?', scoreFell: '?!', kept: '!', winFrom: '!' };

// The review of the line shown: the one the server made, while the game's
// line still runs through the moves it reviewed.
function reviewHere() {
  const r = game && game.review;
  if (!r || !game.line || r.line.length > game.line.length) return null;
  return r.line.every((id, i) => game.line[i] === id) ? r : null;
}

// The mark chosen in the list or the graph, while its position is shown.
function reviewMarkHere() {
  const r = reviewHere();
  const mark = r && view.reviewMark !== null ? r.marks[view.reviewMark] : null;
  return mark && mark.fromPly === shownPly() ? mark : null;
}

function openMark(index) {
  view.reviewMark = index;
  showPly(game.review.marks[index].fromPly);
}

function review() {
  if ($('review').disabled) return;
  if (game.review && game.review.running) return act('/review/stop', {});
  view.reviewMark = null;
  act('/review', { solveMs: 300, engineMs: Math.min(Number($('analyse-ms').value) || 1000, 1000) });
}

// A score from black's view as a height: +-1 at a proven win, about 0.76 at
// 2,000 (the scale of "clearly better").
function scoreHeight(point) {
  if (point.proven) return point.proven === 'black' ? 1 : -1;
  return point.score === null ? null : Math.tanh(point.score / 2000);
}

function renderReview() {
  const r = reviewHere();
  const box = $('review-text');
  $('review').disabled = !game || config.review === false || !!game.edited;
  $('review').textContent = game && game.review && game.review.running ? 'Stop review' : 'Review game';
  $('review').hidden = config.review === false;
  box.hidden = !(game && game.review);
  if (game && game.review) {
    const g = game.review;
    box.textContent = g.running ? `Reviewing the game: ${g.done} of ${g.total} positions…`
      : g.error === 'stopped' ? 'The review was stopped.'
      : g.error ? `The review failed: ${g.error}`
      : !r ? 'The review belongs to another line of the game.'
      : g.marks.length ? `Reviewed: ${g.marks.map((m) => `move ${m.move} ${m.text}`).join('; ')}.`
      : 'Reviewed: no move is marked.';
  }
  const graph = $('graph');
  const show = !!(r && r.points.length > 1);
  graph.toggleAttribute('hidden', !show);  // an SVG element has no hidden property
  document.querySelector('.board-side').classList.toggle('with-graph', show);
  if (!show) return;
  const key = JSON.stringify([r.points, r.marks, shownPly(), view.reviewMark]);
  if (drawn.graph === key) return;
  drawn.graph = key;
  graph.replaceChildren();
  const first = r.points[0].ply, last = r.points[r.points.length - 1].ply;
  const x = (ply) => ((ply - first) / Math.max(1, last - first)) * 600;
  const y = (h) => 30 - 27 * h;
  el('rect', { x: 0, y: 0, width: 600, height: 60, class: 'graph-paper' }, graph);
  el('line', { x1: 0, y1: 30, x2: 600, y2: 30, class: 'graph-zero' }, graph);
  const known = r.points.filter((p) => scoreHeight(p) !== null);
  const path = known.map((p, i) => `${i ? 'L' : 'M'}${x(p.ply).toFixed(1)},${y(scoreHeight(p)).toFixed(1)}`).join(' ');
  if (known.length) {
    el('path', { d: `${path} L${x(known[known.length - 1].ply)},30 L${x(known[0].ply)},30 Z`, class: 'graph-area' },
      graph);
    el('path', { d: path, class: 'graph-line' }, graph);
  }
  const ply = shownPly();
  if (ply >= first && ply <= last)
    el('line', { x1: x(ply), y1: 0, x2: x(ply), y2: 60, class: 'graph-now', id: 'graph-now' }, graph);
  r.marks.forEach((m, i) => {
    const at = r.points.find((p) => p.ply === m.ply + 1) || r.points.find((p) => p.ply === m.ply);
    const h = at && scoreHeight(at) !== null ? scoreHeight(at) : 0;
    const dot = el('circle', { cx: x(m.ply + 1), cy: y(h), r: 4, class: `graph-mark ${m.kind}`,
      'data-mark': i }, graph);
    dot.addEventListener('click', (e) => { e.stopPropagation(); openMark(i); });
  });
}

// A click on the graph goes to the nearest move.
function graphClick(e) {
  const r = reviewHere();
  if (!r) return;
  const box = $('graph').getBoundingClientRect();
  const first = r.points[0].ply, last = r.points[r.points.length - 1].ply;
  view.reviewMark = null;
  showPly(Math.round(first + ((e.clientX - box.left) / box.width) * (last - first)));
}

// The marks on the moves of the list: a sign after the move, its words as
// the title; a click opens its position with its line.
function markMoves(list) {
  const r = reviewHere();
  if (!r) return;
  r.marks.forEach((m, i) => {
    const li = list.querySelector(`li[data-ply="${m.ply + 1}"]`);
    if (!li) return;
    li.classList.add('marked', m.kind);
    const sign = document.createElement('button');
    sign.type = 'button';
    sign.className = `mark-sign ${m.kind}`;
    sign.dataset.mark = i;
    sign.textContent = MarkWords[m.kind] || '·';
    sign.title = `${m.text}: show the line`;
    sign.addEventListener('click', (e) => { e.stopPropagation(); openMark(i); });
    li.append(' ', sign);
  });
}
