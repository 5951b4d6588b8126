// The kavrin-web page in a real browser: headless Chromium driven by
// puppeteer-core. Plays against Kavrin with clicks and with the keys, turns
// on move numbers and letter coordinates, replays the game and plays from an
// earlier position, which starts a variation; goes to it, promotes and
// deletes one; analyses a position (one evaluation on the screen) and adds
// its line as a variation, asks for a hint, solves a won position and steps
// through the win with the keys, takes back, starts again, sets up a position
// in the editor and solves it (a counter-four drawn at its step), shows the
// threats, turns and mirrors the board, watches two brains finish a game and
// hears the solver's own reason for not solving it, saves the SGF with a
// variation and loads it back; checks that the board fits the window at the
// laptop and phone sizes, that a 60-move list keeps its last and current
// moves in view and that stepping never scrolls the page; in a second tab,
// that the late answers to a load and to a click on a variation, in either
// order, leave the variation's position shown; then, on a server with room
// for one game, sees a second tab wait while the server is full and
// get the game a closed tab gave up. Writes a screenshot of an analysed
// position.
//
//   node web_page_test.mjs --web PATH --engine PATH --fake PATH --screenshot FILE
//
// Exits 77 (skipped) when Chromium or node_modules are missing; Chromium is
// found on PATH or through KAVRIN_CHROMIUM.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const here = dirname(fileURLToPath(import.meta.url));
const args = Object.fromEntries(process.argv.slice(2).flatMap((a, i, all) =>
  a.startsWith('--') ? [[a.slice(2), all[i + 1]]] : []));

function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(77);
}

function findChromium() {
  if (process.env.KAVRIN_CHROMIUM) return process.env.KAVRIN_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch { /* not there */ }
  }
  return null;
}

const chromium = findChromium();
if (!chromium) skip('no Chromium on PATH (Debian package chromium) and KAVRIN_CHROMIUM not set');
if (!existsSync(join(here, 'node_modules', 'puppeteer-core')))
  skip(`no node_modules in ${here}: run npm ci there`);
const puppeteer = createRequire(import.meta.url)('puppeteer-core');

let failures = 0;
const began = Date.now();
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'} (${((Date.now() - began) / 1000).toFixed(1)} s): ${what}`);
  if (!ok) failures++;
}

// A server on a free port; its first line says where. It runs the solver
// built with it, where the tree has one.
function startServer(extra) {
  const brains = ['--brain', args.engine, '--brain2', `${args.fake} ordered`, '--name2', 'fixed-moves',
    '--analysis-brain', args.engine];
  const server = spawn(args.web, ['--port', '0', ...brains, ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const m = text.match(/http:\/\/127\.0\.0\.1:(\d+)\//);
      if (m) resolve({ server, url: m[0] });
    });
    server.on('exit', (code) => reject(new Error(`kavrin-web ended with ${code}`)));
  });
}

// Does the move at index `last` of `cells` ("x,y" strings, black first) make
// five or more of its colour in a row?
function makesFive(cells, last) {
  const mine = new Set(cells.filter((_, i) => i % 2 === last % 2));
  const [x, y] = cells[last].split(',').map(Number);
  return [[1, 0], [0, 1], [1, 1], [1, -1]].some(([dx, dy]) => {
    let n = 1;
    for (const s of [1, -1])
      for (let k = 1; mine.has(`${x + s * k * dx},${y + s * k * dy}`); k++) n++;
    return n >= 5;
  });
}

const profile = mkdtempSync(join(tmpdir(), 'kavrin-web-chromium-'));
// A stand-in for kavrin-review (its command line, progress and result).
const reviewer = join(here, 'fake_review.sh');
const { server, url } = await startServer(['--reviewer', reviewer]);
const small = await startServer(['--max-games', '1', '--poll-timeout-s', '120']);
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, args: flags, headless: true, userDataDir: profile });
const timer = setTimeout(() => { console.log('FAILED: the test ran out of time'); process.exit(1); }, 170000);

// Every request the pages send: none about a game "null", every POST but the
// close beacon with the server's token.
const sent = [];
async function openPage(address, prepare) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  page.on('pageerror', (e) => check(false, `no script error on the page (${e.message})`));
  page.on('dialog', (d) => d.accept());
  page.on('request', (r) => sent.push({ method: r.method(), url: r.url(), token: r.headers()['x-kavrin-token'] }));
  if (prepare) await prepare(page);
  await page.goto(address);
  return page;
}
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

// Waits, within a bound, until `ready` (which may be async) is true.
async function until(ready, what, ms = 10000) {
  for (const end = Date.now() + ms; !(await ready());) {
    if (Date.now() > end) throw new Error(`${what} did not happen within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Each answer the page has read, as "METHOD path", listed a task after its
// body was read: by then the page has done all it does with that answer.
function recordAnswers(page) {
  return page.evaluateOnNewDocument(() => {
    const fetched = window.fetch.bind(window);
    window.answersRead = [];
    window.fetch = async (path, options) => {
      const response = await fetched(path, options);
      const json = response.json.bind(response);
      response.json = async () => {
        try {
          return await json();
        } finally {
          setTimeout(() => window.answersRead.push(`${(options && options.method) || 'GET'} ${path}`));
        }
      };
      return response;
    };
  });
}

// A page's requests held back by kind: the last part of a POST's path
// ("sgf", "goto"), or "poll". A held POST goes to the server at once and
// its answer is kept from the page; a held poll is kept from the server.
async function holdRequests(page) {
  await page.setRequestInterception(true);
  const kinds = new Set();
  let held = [];
  page.on('request', async (r) => {
    const path = new URL(r.url()).pathname;
    const kind = r.method() === 'GET' && /^\/api\/games\/[0-9a-f]+$/.test(path) ? 'poll' : path.split('/').pop();
    if (!kinds.has(kind)) return r.continue();
    let release = () => r.continue();
    if (r.method() === 'POST') {
      const answer = await fetch(r.url(), { method: 'POST', body: r.postData(),
        headers: { 'Content-Type': 'application/json', 'X-Kavrin-Token': r.headers()['x-kavrin-token'] } });
      const body = await answer.text();
      release = () => r.respond({ status: answer.status, contentType: 'application/json', body });
    }
    held.push({ kind, release });
  });
  return {
    hold: (kind) => kinds.add(kind),
    held: (kind) => until(() => held.some((h) => h.kind === kind), `a held ${kind} request`),
    // Lets the held requests of a kind through, and holds no more of them.
    release: async (kind) => {
      kinds.delete(kind);
      for (const h of held.filter((h) => h.kind === kind)) await h.release();
      held = held.filter((h) => h.kind !== kind);
    },
  };
}

let page = null;
try {
  page = await openPage(url);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Your move'));
  check(true, 'the page opens with a game to play');
  const config = await page.evaluate(async () => (await fetch('/api/config')).json());

  const stones = () => page.$$eval('[data-stone]', (all) => all.map((s) => s.dataset.stone));
  const waitStones = (n) => page.waitForFunction((k) => document.querySelectorAll('[data-stone]').length === k,
    { timeout: 20000 }, n);
  const waitText = (selector, pattern, timeout = 20000) => page.waitForFunction((s, p) =>
    new RegExp(p).test(document.querySelector(s).textContent), { timeout }, selector, pattern.source);
  const state = () => page.evaluate(async () => {
    const id = document.getElementById('download').href.match(/games\/([0-9a-f]+)/)[1];
    return (await fetch(`/api/games/${id}`)).json();
  });

  // A game against Kavrin, 0.2 s per move; the person begins.
  await page.select('#turn', '200');
  await page.click('#new');
  await waitStones(0);
  check(await page.$eval('#takeback', (b) => b.disabled), 'Take back is disabled with nothing to take back');
  const wishes = [[9, 9], [10, 10], [8, 10], [11, 8], [9, 11], [10, 8], [8, 8], [11, 11], [7, 7], [12, 12]];
  const freeWish = async () => {
    const taken = new Set(await stones());
    return wishes.find(([x, y]) => !taken.has(`${x},${y}`));
  };
  const personMove = async () => {
    const [x, y] = await freeWish();
    const before = (await stones()).length;
    await page.click(`[data-cell="${x},${y}"]`);
    await waitStones(before + 2);
  };
  for (let i = 0; i < 3; i++) await personMove();
  // The fourth move with the keys: the cursor starts on the last stone.
  {
    const [x, y] = await freeWish();
    const last = (await stones()).pop().split(',').map(Number);
    await page.$eval('#board', (b) => b.focus());
    for (let i = 0; i < Math.abs(x - last[0]); i++) await page.keyboard.press(x > last[0] ? 'ArrowRight' : 'ArrowLeft');
    for (let i = 0; i < Math.abs(y - last[1]); i++) await page.keyboard.press(y > last[1] ? 'ArrowDown' : 'ArrowUp');
    const cursor = await page.$eval('.cursor', (c) => c.dataset.cursor);
    await page.keyboard.press('Enter');
    await waitStones(8);
    check(cursor === `${x},${y}` && (await stones())[6] === `${x},${y}`,
      `the arrows bring the cursor to ${x},${y} and Enter plays there`);
  }
  check((await stones()).length === 8, 'four moves played, four answers of the engine on the board');
  check(await page.$('#last-move') !== null, 'the last move is marked');
  // One evaluation on the screen: the brain's last iteration in the analysis
  // panel, labelled with its depth; the Thinking box gives no second score.
  await page.keyboard.press(',');
  await page.waitForFunction(() => /depth \d+/.test(document.getElementById('analysis-figures')?.textContent || ''),
    { timeout: 10000 });
  const scores = await page.evaluate(() => [...document.querySelectorAll('.panel *')]
    .filter((e) => e.children.length === 0 && e.offsetParent !== null && /depth \d+/.test(e.textContent)).length);
  const figures = await text(page, '#analysis-figures');
  check(scores === 1 && /nodes/.test(figures) && !/depth/.test(await text(page, '#thinking')),
    `one evaluation is shown, labelled with its depth: ${figures}`);
  await page.keyboard.press('End');
  const timed = await page.$$eval('#moves li', (all) => all.filter((li) => / s$/.test(li.textContent)).length);
  check(timed >= 4, 'the time used is shown for the moves');
  const game8 = await stones();
  // The brain's own thinking on its last move is drawn over the position it thought about.
  await page.keyboard.press(',');
  await waitStones(7);
  const own = await page.$eval('#best-move', (b) => b.dataset.best).catch(() => null);
  check(own === game8[7] && /thinks/.test(await text(page, '.analysis-head')) &&
    await page.$('#engine-layer [data-line]') !== null,
  `the brain's thinking during its turn is drawn, its best move the one it played: ${own}`);
  await page.keyboard.press('End');
  await waitStones(8);

  // Move numbers on the stones, and letters for the columns with rows from the bottom.
  await page.click('#numbers');
  const numbers = await page.$$eval('#board > g [data-number]', (all) =>
    all.filter((n) => !n.closest('#engine-layer')).map((n) => [n.dataset.number, n.textContent]));
  check(numbers.length === 8 && numbers.every(([cell, n], i) => cell === game8[i] && n === String(i + 1)),
    `each stone carries its move number: ${numbers.map((n) => n.join('=')).join(' ')}`);
  await page.select('#coords', 'letters');
  const columns = await page.$$eval('[data-column]', (all) => [...new Set(all.map((t) => t.textContent))].join(''));
  const rowTop = await text(page, '[data-row="0"]');
  const firstMove = await text(page, '#moves li[data-ply="1"]');
  check(columns === 'ABCDEFGHIJKLMNOPQRST' && rowTop === '20' && /● J11\b/.test(firstMove),
    `letter coordinates on the board and in the move list: ${columns}, top row ${rowTop}, "${firstMove}"`);
  await page.select('#coords', 'numbers');
  check(/● 9,9\b/.test(await text(page, '#moves li[data-ply="1"]')), 'the move list follows back to 0-19');

  // Replay: a click in the move list, the keys and the buttons.
  await page.click('#moves li[data-ply="3"]');
  await waitStones(3);
  check(JSON.stringify(await stones()) === JSON.stringify(game8.slice(0, 3)) &&
    /Move 3 of 8 shown/.test(await text(page, '#status')) &&
    await page.$eval('#moves li.current', (li) => li.dataset.ply) === '3',
  'a click on move 3 in the list shows the position after it');
  await page.keyboard.press('.');
  await waitStones(4);
  await page.keyboard.press('Home');
  await waitStones(0);
  await page.click('#last');
  await waitStones(8);
  await page.click('#back');
  await waitStones(7);
  check(true, 'the keys . and Home and the buttons last and back step through the game');

  // From the position after move 4 the person plays elsewhere: a variation
  // begins, nothing is dropped, and the engine answers in it.
  await page.click('#moves li[data-ply="4"]');
  await waitStones(4);
  await page.click('[data-cell="15,15"]');
  await waitStones(6);
  const branched = await stones();
  const treeState = await state();
  const inTree = (st) => new Set(st.tree.filter((n) => n && n.at).map((n) => n.at.join()));
  check(JSON.stringify(branched.slice(0, 4)) === JSON.stringify(game8.slice(0, 4)) && branched[4] === '15,15' &&
    treeState.moves.length === 6 && game8.every((c) => inTree(treeState).has(c)),
  `a move from an earlier position starts a variation; the old line stays in the tree: ${branched}`);
  // The old line is reached by a click on its first move in the list.
  const old5 = await page.$eval('#moves .variation .var-move', (m) => [m.dataset.node, m.textContent]);
  await page.click('#moves .variation .var-move');
  await waitStones(5);
  check(JSON.stringify(await stones()) === JSON.stringify(game8.slice(0, 5)) && (await state()).moves.length === 8 &&
    old5[1].includes(`5. ● ${game8[4]}`), `a click on a variation's move goes there: ${old5[1]}`);
  // Back to the new line by the key ]; it is made the main line, the old one is deleted.
  await page.keyboard.press(']');
  await page.waitForFunction(() => document.querySelector('#moves li.current .var-tools'), { timeout: 10000 });
  check((await stones())[4] === '15,15', 'the key ] goes to the next variation at the shown move');
  await page.click('#moves li.current .var-tools button');
  await page.waitForFunction(() => !document.querySelector('#moves li.current .var-tools'), { timeout: 10000 });
  const promoted = await state();
  check(promoted.tree[promoted.tree[promoted.line[4]].parent].children[0] === promoted.line[4],
    'a variation is promoted to the main line');
  const variationSgf = await page.evaluate(async () => (await fetch(document.getElementById('download').href)).text());
  check(/\(;B\[[a-t]{2}\][^]*\(;B\[[a-t]{2}\]/.test(variationSgf), `the SGF holds the variation in brackets: ${variationSgf}`);
  await page.click('#moves .variation .var-tools button:last-child');
  await page.waitForFunction(() => !document.querySelector('#moves .variation'), { timeout: 10000 });
  check((await state()).tree[Number(old5[0])] === null, 'a variation is deleted with everything below it');
  await page.keyboard.press('End');
  await waitStones(6);
  // From the position after move 5 the brain moves again.
  await page.click('#moves li[data-ply="5"]');
  await waitStones(5);
  await page.click('#engine-here');
  await waitText('#status', /^Your move/);
  check((await stones()).length === 6 && (await state()).moves.length === 6,
    'from an earlier position the brain can be asked to move');

  // Analyse until stopped: the line as numbered stones, the best move, the figures.
  await page.select('#analyse-ms', '0');
  await page.click('#analyse');
  await page.waitForFunction(() => document.querySelector('#engine-layer [data-line]') &&
    document.getElementById('best-move') && /depth \d+/.test(document.getElementById('analysis-figures').textContent),
  { timeout: 20000 });
  const line = await page.$$eval('#engine-layer [data-line]', (all) => all.map((g) => [g.dataset.line, g.textContent]));
  const taken6 = new Set(await stones());
  check(line.length >= 1 && line.every(([cell, n], i) => !taken6.has(cell) && n === String(6 + i + 1)),
    `the engine's line is drawn on empty cells as stones numbered on from the game's 6: ` +
    `${line.map((l) => l.join('=')).join(' ')}`);
  await page.keyboard.press(',');
  await waitStones(5);
  check(await page.$('#engine-layer [data-line]') === null, 'an earlier position shows no analysis of another');
  await page.keyboard.press('End');
  await waitStones(6);
  await page.click('#stop');
  await waitText('.analysis-head', /stopped/, 10000);
  const stopped = (await state()).analysis;
  await new Promise((resolve) => setTimeout(resolve, 600));
  const later = (await state()).analysis;
  check(!stopped.running && !later.running && later.nodes === stopped.nodes && later.depth === stopped.depth &&
    await page.$eval('#stop', (b) => b.disabled) && await page.$('#engine-layer [data-line]') !== null,
  `the analysis stops when asked and its line stays: depth ${later.depth}, ${later.nodes} nodes`);
  // The brain's time is fixed, not its depth: its move 6 may differ from the
  // first time, which leaves that one in a variation too. The added
  // variation is the one that was not there before.
  const variations = () => page.$$eval('#moves .variation .var-move', (all) => all.map((m) => m.textContent));
  const had = await variations();
  await page.click('#pv-add');
  await page.waitForFunction((n) => document.querySelectorAll('#moves .variation .var-move').length > n,
    { timeout: 10000 }, had.length);
  const added = (await variations()).find((v) => !had.includes(v)) || '';
  const pv0 = later.pv[0];
  check(added.startsWith(`7. `) && added.endsWith(`${pv0.x},${pv0.y}`),
    `the engine's line is added to the tree as a variation in one click: ${added}`);
  await page.click('#pv-copy');
  const copied = await page.$eval('#copied', (e) => e.value);
  check(copied.startsWith(`7. ● ${pv0.x},${pv0.y}`) || copied.startsWith(`7. ○ ${pv0.x},${pv0.y}`),
    `the line is copied as text: ${copied}`);

  if (args.screenshot) {
    await page.screenshot({ path: args.screenshot });
    console.log(`screenshot: ${args.screenshot}`);
  }

  // Follow: stepping back analyses the shown position once the steps rest.
  await page.select('#analyse-ms', '1000');
  await page.click('#follow');
  await page.keyboard.press(',');
  await page.keyboard.press(',');
  await page.waitForFunction(() => /^Analysis for \w+ after move 4 · stopped/.test(
    document.querySelector('.analysis-head')?.textContent || ''), { timeout: 15000 });
  check(/depth \d+/.test(await text(page, '#analysis-figures')),
    `with follow on, the shown position is analysed: ${await text(page, '.analysis-head')}`);
  await page.click('#follow');
  await page.select('#analyse-ms', '0');  // and so 10 s for the solves below
  await page.keyboard.press('End');
  await waitStones(6);

  // A hint for the person's move.
  await page.click('#hint');
  await page.waitForFunction(() => /^Hint/.test(document.querySelector('.analysis-head').textContent) &&
    /stopped/.test(document.querySelector('.analysis-head').textContent) && document.getElementById('best-move'),
  { timeout: 10000 });
  const hinted = await page.$eval('#best-move', (b) => b.dataset.best);
  check(!taken6.has(hinted), `the hint marks an empty cell as the best move: ${hinted}`);

  // A click on a taken cell is refused; the page says why and the board stays.
  const [first] = await stones();
  await page.click(`[data-cell="${first}"]`);
  await page.waitForFunction(() => !document.getElementById('error').hidden);
  const refusal = await text(page, '#error');
  check(/is taken/.test(refusal) && (await stones()).length === 6, `a taken cell is refused: ${refusal}`);

  // Take back the last pair, then a new game, which clears the error at once.
  await page.click('#takeback');
  await waitStones(4);
  check(true, 'take back removes the last move pair');
  check(await page.$eval('#error', (e) => e.hidden), 'the refusal is taken away when the next request succeeds');
  await personMove();
  check((await stones()).length === 6, 'after the takeback the engine answers again');
  await Promise.all([page.waitForResponse((r) => r.url().endsWith('/move')), page.click(`[data-cell="${first}"]`)]);
  await page.waitForFunction(() => !document.getElementById('error').hidden);
  await page.click('#new');
  await waitStones(0);
  check(await page.$eval('#error', (e) => e.hidden), 'a new game empties the board and clears the error');

  // Solve: black to move has a four-three, 12,5: a four down column 12 and an
  // open three along row 5, so a win by fours in three.
  const won = '(;FF[4]GM[4]SZ[20];B[mc];W[mb];B[md];W[qq];B[me];W[ro];B[kf];W[pr];B[lf];W[cr])';
  if (!config.solver) {
    console.log('PENDING: solve draws a win and steps through it (this kavrin-web has no solver)');
  } else {
    writeFileSync(join(profile, 'won.sgf'), won);
    await (await page.$('#upload')).uploadFile(join(profile, 'won.sgf'));
    await waitStones(10);
    await page.click('#solve');
    await waitText('#solution-text', /win by/);
    const sol = (await state()).solution;
    const cells = [...(await stones()), ...sol.line.map((m) => `${m.x},${m.y}`)];
    const drawnWin = await page.$$eval('#engine-layer .win', (all) => all.map((g) => g.dataset.line));
    check(sol.line.length >= 3 && sol.line.length % 2 === 1 && makesFive(cells, cells.length - 1) &&
      JSON.stringify(drawnWin) === JSON.stringify(cells.slice(10)),
    `the solved win is drawn whole and ends in five: ${sol.text}: ${drawnWin.join(' ')}`);
    await page.click('#sol-first');
    const none = await page.$$eval('#engine-layer .win', (all) => all.length);
    const next = await page.$eval('#next-win', (c) => [c.getAttribute('cx'), c.getAttribute('cy')].join());
    await page.$eval('#board', (b) => b.blur());
    await page.keyboard.press('>');
    await page.keyboard.press('>');
    const two = await page.$$eval('#engine-layer .win', (all) => all.map((g) => g.dataset.line));
    const lineText = await text(page, '#solution-line');
    check(none === 0 && JSON.stringify(two) === JSON.stringify(cells.slice(10, 12)) &&
      await text(page, '#sol-step') === `2 of ${sol.line.length}` && next !== null &&
      lineText.startsWith(`11. ● ${sol.line[0].x},${sol.line[0].y}`),
    `the win steps move by move with the key >, its line in text: ${two.join(' ')}; ${lineText}`);
    // The whole proof tree into the game's tree, where the solver writes one.
    if (sol.proofMoves > 0) {
      await page.click('#sol-tree');
      await page.waitForFunction(() => document.querySelector('#moves .branches .variation'), { timeout: 10000 });
      const grown = (await state()).tree.filter((n) => n && n.at).length;
      check(grown === 10 + sol.proofMoves, `the proof tree is added as variations: ${grown - 10} moves`);
    }
  }

  // The brain, given the move there, announces its win as it plays: after
  // its move the rest of the winning line is drawn.
  if (config.solver) {
    await page.select('#first-player', 'engine');
    await page.click('#handover');
    await waitStones(11);
    await page.waitForFunction(() => /proven by/.test(document.getElementById('solution-text').textContent),
      { timeout: 10000 });
    const announced = (await state()).solution;
    const rest = await page.$$eval('#engine-layer .win', (all) => all.map((g) => g.dataset.line));
    const played = (await stones())[10];
    const cell = (m) => `${m.x},${m.y}`;
    check(announced.source === 'engine' && announced.ply === 10 && played === cell(announced.line[0]) &&
      rest.length >= 2 && JSON.stringify(rest) === JSON.stringify(announced.line.slice(1).map(cell)),
    `a win the brain announces in play is drawn from the position after its move: ${rest.join(' ')}`);
  }

  // The editor: five black and six white stones, which no game in turn
  // reaches, black to move. Black wins by threes and fours; at its first move
  // White's fours that gain a tempo are drawn with the defences.
  if (config.solver) {
    await page.click('#tab-edit');
    await page.waitForFunction(() => !document.getElementById('editor').hidden);
    await page.click('#edit-clear');
    await waitStones(0);
    const put = async (colour, cells) => {
      await page.click(`input[name="edit-tool"][value="${colour}"]`);
      for (const cell of cells) {
        const before = (await stones()).length;
        await page.click(`[data-cell="${cell}"]`);
        await waitStones(before + (colour === 'erase' ? -1 : 1));
      }
    };
    await put('black', ['9,9', '10,9', '9,10', '11,11', '5,4']);
    await put('white', ['5,5', '5,6', '5,7', '15,15', '16,3', '12,7']);
    await put('erase', ['12,7']);
    await put('white', ['12,7']);
    await page.select('#edit-to-move', 'black');
    await page.click('#edit-solve');
    // A win by threes and fours: well under a second here, a few seconds
    // under the sanitizers.
    await waitText('#solution-text', /win by|Not solved|failed/, 45000);
    const edited = (await state()).solution;
    await page.click('#sol-first');
    const counter = await page.$$eval('[data-counter-four]', (all) => all.map((c) => c.dataset.counterFour));
    const expected = (edited.line[0].counterFours || []).map(([x, y]) => `${x},${y}`);
    check(/win by threes and fours/.test(edited.text) && (await stones()).length === 11 && expected.length > 0 &&
      JSON.stringify(counter) === JSON.stringify(expected),
    `an edited position is solved, the counter-fours drawn at their step: ${edited.text}; ${counter.join(' ')}`);
    // Threats of both sides, from the engine's tables through the solver.
    await page.keyboard.press('t');
    await page.waitForFunction(() => document.querySelector('[data-threat^="white:four:"]'), { timeout: 10000 });
    check(true, `the threats are drawn: ${(await page.$$eval('[data-threat]', (a) => a.map((t) => t.dataset.threat)))
      .join(' ')}`);
    await page.keyboard.press('t');
    // Turned and mirrored: four quarter turns, or two mirrors, give the start.
    const start = JSON.stringify((await stones()).sort());
    const turned = [];
    for (const key of ['r', 'r', 'r', 'r', 'f', 'f']) {
      const before = JSON.stringify((await stones()).sort());
      await page.keyboard.press(key);
      await page.waitForFunction((b) => JSON.stringify([...document.querySelectorAll('[data-stone]')]
        .map((s) => s.dataset.stone).sort()) !== b, { timeout: 10000 }, before);
      turned.push(JSON.stringify((await stones()).sort()));
    }
    const quarter = JSON.stringify(JSON.parse(start).map((c) => c.split(',').map(Number))
      .map(([x, y]) => `${19 - y},${x}`).sort());
    check(turned[0] === quarter && turned[3] === start && turned[5] === start && turned[4] !== start,
      'R turns the board a quarter clockwise, four turns and two mirrors give the start');
    // No game in turn reaches this position, yet it is played from: its
    // stones are the set-up, black to move as chosen.
    await page.click('#edit-play');
    await page.waitForFunction(() => document.getElementById('editor').hidden);
    const played = await state();
    check(!played.edited && played.setupCount === 11 && played.toMove === 1 &&
      /Black next/.test(await text(page, '#status')),
    `an uneven position is played from, black to move: ${await text(page, '#status')}`);
  }

  // Watch Kavrin (black) against the brain of fixed moves, to the end.
  await page.click('#tab-watch');
  await page.select('#black', '0');
  await page.select('#white', '1');
  await page.click('#new');
  await waitText('#status', /wins/, 30000);
  const status = await text(page, '#status');
  const names = [await text(page, '#name-black'), await text(page, '#name-white')];
  const said = await page.$$eval('#reports li[data-colour="black"]', (all) => all.map((li) => li.textContent));
  check(/Black/.test(status) && /^Kavrin\b/.test(names[0]) && names[1] === 'fixed-moves',
    `the watched game ends, its brains named by ABOUT: ${status} (${names.join(' against ')})`);
  check(said.length > 0 && said.every((t) => /^\d+\. Black \(Kavrin\b[^)]*\): /.test(t)),
    `each message says which colour sent it: ${said[0]}`);
  const five = await page.$$eval('[data-five]', (all) => all.length);
  check(five >= 5, 'the five is highlighted');
  if (config.solver) {
    await page.click('#solve');
    await waitText('#solution-text', /^(Not solved|The solver failed|No forced)/);
    const reason = await text(page, '#solution-text');
    check(/^Not solved: the position already holds five in a row/.test(reason),
      `a finished position gets the solver's own reason: ${reason}`);
  }

  // The SGF download holds the board's moves in order.
  const board = await stones();
  const sgf = await page.evaluate(async () => (await fetch(document.getElementById('download').href)).text());
  check(/^\(;FF\[4\]GM\[4\]SZ\[20\]/.test(sgf), 'the SGF is FF[4], GM[4], SZ[20]');
  const letters = 'abcdefghijklmnopqrst';
  const sgfMoves = [...sgf.matchAll(/;([BW])\[([a-t])([a-t])\]/g)].map((m, i) =>
    ({ colour: m[1], cell: `${letters.indexOf(m[2])},${letters.indexOf(m[3])}`, ok: m[1] === (i % 2 ? 'W' : 'B') }));
  check(sgfMoves.length === board.length && sgfMoves.every((m, i) => m.ok && m.cell === board[i]),
    `the SGF's ${sgfMoves.length} moves are the board's ${board.length}`);
  check(/RE\[B\+\]/.test(sgf), 'the SGF gives black the win');

  // It loads back in, over a new game that the person begins (with the
  // engine first, its move could come before the empty board is drawn).
  const file = join(profile, 'game.sgf');
  writeFileSync(file, sgf);
  await page.click('#tab-play');
  await page.select('#first-player', 'person');
  await page.click('#new');
  await waitStones(0);
  const input = await page.$('#upload');
  await input.uploadFile(file);
  await waitStones(board.length);
  check(JSON.stringify(await stones()) === JSON.stringify(board), 'the uploaded SGF shows the same game');

  // The game with the engine's line as a variation loads back with it, and
  // the variation is reached with a click.
  writeFileSync(file, variationSgf);
  await input.uploadFile(file);
  await waitStones(6);
  await page.click('#moves .variation .var-move');
  await waitStones(5);
  check((await stones())[4] !== '15,15' && (await state()).moves.length === 8, 'the loaded variation is reached');
  check(true, 'a variation saved to SGF loads back and is reached');

  // The board fits the window: the board's bottom and the replay buttons
  // inside it at the laptop sizes and a phone held sideways, the board's
  // width on a phone held upright. A 60-move game keeps its last and its
  // current move inside the move list's box, and stepping never scrolls the page.
  // Rows of 11 alternate colours, every other line: no five anywhere.
  writeFileSync(file, `(;FF[4]GM[4]SZ[20]${Array.from({ length: 60 }, (_, k) => `;${k % 2 ? 'W' : 'B'}` +
    `[${letters[(k % 11) + 4]}${letters[2 * Math.floor(k / 11)]}]`).join('')})`);
  await input.uploadFile(file);
  await waitStones(60);
  const inside = (selector) => page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect(), box = e.closest('.moves')?.getBoundingClientRect();
    const view = box || { top: 0, bottom: innerHeight, left: 0, right: innerWidth };
    return r.top >= view.top - 1 && r.bottom <= view.bottom + 1 && r.left >= view.left - 1 && r.right <= view.right + 1;
  });
  for (const [width, height, phone] of [[1280, 720], [1280, 800], [1366, 768], [844, 390], [390, 844, true]]) {
    await page.setViewport({ width, height });
    await new Promise((resolve) => setTimeout(resolve, 150));
    const fits = await page.evaluate(() => {
      const b = document.getElementById('board').getBoundingClientRect();
      const buttons = ['first', 'back', 'forward', 'last'].map((id) => document.getElementById(id).getBoundingClientRect());
      return { board: b.bottom <= innerHeight && b.right <= innerWidth && b.width > 200,
        replay: buttons.every((r) => r.bottom <= innerHeight && r.right <= innerWidth), width: Math.round(b.width) };
    });
    check(phone ? fits.board && fits.width >= width - 16 : fits.board && fits.replay,
      `at ${width}x${height} the board (${fits.width} px) ${phone ? 'fills the width' : 'and the replay buttons fit'}`);
  }
  await page.setViewport({ width: 1280, height: 720 });
  await new Promise((resolve) => setTimeout(resolve, 150));
  check(await inside('#moves li[data-ply="60"]') && await inside('#moves li.current'),
    'the last move of 60 is inside the move list, as the current one');
  await page.keyboard.press('Home');
  const scrollY = await page.evaluate(() => window.scrollY);
  for (let i = 0; i < 30; i++) await page.keyboard.press('.');
  await waitStones(30);
  check(await inside('#moves li.current') && await page.$eval('#moves li.current', (li) => li.dataset.ply) === '30' &&
    await page.evaluate(() => window.scrollY) === scrollY,
  `30 presses of . keep the current move in the list's view and the page unscrolled (scrollY ${scrollY})`);
  // The review: its progress, the evaluation across the game under the board
  // (the board and the graph still inside the window), the mark on move 3
  // in the list, which opens the position after move 2 with the missed line.
  await page.click('#review');
  await waitText('#review-text', /^Reviewed/, 30000);
  const graph = await page.evaluate(() => {
    const g = document.getElementById('graph');
    const r = g.getBoundingClientRect();
    return { shown: !g.hasAttribute('hidden') && r.height > 20, bottom: r.bottom <= innerHeight,
      line: !!g.querySelector('.graph-line'), marks: g.querySelectorAll('[data-mark]').length,
      replay: document.getElementById('last').getBoundingClientRect().bottom <= innerHeight };
  });
  check(graph.shown && graph.bottom && graph.replay && graph.line && graph.marks === 1,
    `the review draws the evaluation under the board, inside the window: ${JSON.stringify(graph)}`);
  await page.click('#moves li[data-ply="3"] .mark-sign');
  await waitStones(2);
  const missed = await page.$$eval('#engine-layer .review', (all) => all.map((g) => g.dataset.line));
  check(JSON.stringify(missed) === '["1,1","2,2","3,3"]' && /missed a win/.test(await text(page, '#review-text')),
    `a mark opens its position with the missed line: ${missed.join(' ')}`);
  const box = await page.$eval('#graph', (g) => { const r = g.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; });
  await page.mouse.click(box[0] + box[2] / 2, box[1] + box[3] / 2);
  await waitStones(30);
  check(true, 'a click on the middle of the graph goes to move 30');
  await page.setViewport({ width: 1280, height: 900 });

  // Answers that come late, as on a slow machine. In a second tab the
  // answer to loading the game with a variation is held back while the poll
  // shows the loaded game; then the polls are held, so that no other state
  // comes between, and a click on the variation's move goes out; then the
  // two answers come, in either order. The variation's position asked for
  // stays shown, and a poll after them leaves it so.
  {
    const tab = await openPage(url, recordAnswers);
    await tab.waitForFunction(() => document.getElementById('status').textContent.startsWith('Your move'));
    const answers = await holdRequests(tab);
    const lateFile = join(profile, 'late.sgf');
    writeFileSync(lateFile, variationSgf);
    const tabStones = () => tab.$$eval('[data-stone]', (all) => all.length);
    const read = (pattern) => tab.evaluate((p) => window.answersRead.filter((a) => new RegExp(p).test(a)).length,
      pattern.source);
    for (const first of ['sgf', 'goto']) {
      await tab.keyboard.press('End');
      answers.hold('sgf');
      await (await tab.$('#upload')).uploadFile(lateFile);
      await answers.held('sgf');
      await tab.waitForFunction(() => document.querySelectorAll('[data-stone]').length === 6, { timeout: 10000 });
      answers.hold('poll');
      await answers.held('poll');
      answers.hold('goto');
      await tab.click('#moves .variation .var-move');
      await answers.held('goto');
      for (const kind of first === 'sgf' ? ['sgf', 'goto'] : ['goto', 'sgf']) {
        const answer = new RegExp(`^POST .*/${kind}$`), before = await read(answer);
        await answers.release(kind);
        await until(async () => await read(answer) > before, `the page reading the ${kind} answer`);
      }
      const shown = [await tabStones(), await text(tab, '#position')];
      const polls = await read(/^GET .*since=/);
      await answers.release('poll');
      await until(async () => await read(/^GET .*since=/) > polls, 'the page reading a poll');
      shown.push(await tabStones(), await text(tab, '#position'));
      check(JSON.stringify(shown) === JSON.stringify([5, 'move 5 of 8', 5, 'move 5 of 8']),
        `the ${first} answer coming first, the variation's position asked for stays shown: ${shown.join(', ')}`);
    }
    // The server forgets the tab's game while a move is out: the poll's
    // "no such game" and the move's come, in either order, and the tab
    // opens one new game for both (a second would leave the first open and
    // unused, and on a server with room for one wait until that one was
    // closed as idle).
    const opened = () => sent.filter((r) => r.method === 'POST' && r.url === `${url}api/games`).length;
    const shownId = () => tab.$eval('#download', (a) => (a.href.match(/games\/([0-9a-f]+)/) || [])[1]);
    const kinds = { poll: /^GET .*since=/, move: /^POST .*\/move$/ };
    await tab.keyboard.press('End');
    for (const first of ['poll', 'move']) {
      const before = opened();
      answers.hold('poll');
      await answers.held('poll');
      const id = await shownId();
      await fetch(`${url}api/games/${id}/close?token=${config.token}`, { method: 'POST', body: '' });
      answers.hold('move');
      await tab.click('[data-cell="0,0"]');
      await answers.held('move');
      for (const kind of first === 'poll' ? ['poll', 'move'] : ['move', 'poll']) {
        const count = await read(kinds[kind]);
        await answers.release(kind);
        await until(async () => await read(kinds[kind]) > count, `the page reading the ${kind}'s answer`);
      }
      await until(async () => await shownId() !== id && (await text(tab, '#status')).startsWith('Your move'),
        'a new game in the tab');
      // Polls sent after those answers were read: any request they led to went before.
      const polls = await read(kinds.poll);
      await until(async () => await read(kinds.poll) > polls + 1, 'the page reading two polls');
      check(opened() - before === 1, `a game the server forgot is replaced by one new game, the ${first}'s ` +
        `"no such game" coming first: ${opened() - before} opened`);
    }
    await tab.close();
  }

  // A server with room for one game: a second tab waits and says why; when
  // the first tab closes, its game is given up at once and the second gets one.
  const one = await openPage(small.url);
  await one.waitForFunction(() => document.getElementById('status').textContent.startsWith('Your move'));
  const two = await openPage(small.url);
  await two.waitForFunction(() => /full/.test(document.getElementById('status').textContent), { timeout: 10000 });
  const full = await text(two, '#status');
  check(/Trying again/.test(full) && !/Connecting/.test(full), `a full server is said so: ${full}`);
  await one.close();
  const closedAt = Date.now();
  await two.waitForFunction(() => document.getElementById('status').textContent.startsWith('Your move'),
    { timeout: 15000 });
  check(Date.now() - closedAt < 15000, `a closed tab frees its slot: the waiting tab has a game after ` +
    `${Date.now() - closedAt} ms (the poll timeout is 120 s)`);
  // Hidden, the tab asks with long polls, which the server holds while nothing changes.
  const polls = () => sent.filter((r) => r.method === 'GET' && r.url.startsWith(`${small.url}api/games/`)).length;
  await two.evaluate(() => Object.defineProperty(document, 'hidden', { get: () => true }));
  await two.waitForRequest((r) => /[?&]wait=\d+/.test(r.url()), { timeout: 5000 });
  const held = polls();
  await new Promise((resolve) => setTimeout(resolve, 1500));
  check(polls() === held, `a hidden tab waits on one long poll (${polls() - held} more requests in 1.5 s)`);
  await two.close();

  check(sent.every((r) => !/\/api\/games\/(null|undefined)\b/.test(r.url)), 'no request about a game "null"');
  const tokens = { [url]: config.token, [small.url]: (await (await fetch(`${small.url}api/config`)).json()).token };
  const bare = sent.filter((r) => {
    const token = tokens[`${new URL(r.url).origin}/`];
    return r.method === 'POST' && r.token !== token && !r.url.endsWith(`/close?token=${token}`);
  });
  check(config.token && bare.length === 0, `every POST carries its server's token (${bare.map((r) => r.url)})`);
} catch (e) {
  check(false, `the page did what was asked (${e.message})`);
  // What the page showed then, to tell why.
  if (page && !page.isClosed()) {
    console.log(`status: ${await text(page, '#status').catch(() => '?')}`);
    console.log(`board: ${await page.$$eval('[data-stone]', (all) => all.length).catch(() => '?')} stones, ` +
      `${await text(page, '#position').catch(() => '?')}`);
    // The error box keeps its last text when it hides: say which it is.
    const error = await page.$eval('#error', (e) => `${e.hidden ? 'hidden' : 'shown'}: ${e.textContent}`)
      .catch(() => '?');
    console.log(`error (${error})`);
  }
} finally {
  clearTimeout(timer);
  await browser.close();
  server.kill();
  small.server.kill();
  rmSync(profile, { recursive: true, force: true });
}
console.log(failures ? `${failures} checks failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
