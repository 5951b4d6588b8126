// The kavrin-web page in a real browser: headless Chromium driven by
// puppeteer-core. Plays against Kavrin with clicks and with the keys, turns
// on move numbers and letter coordinates, replays the game and goes on from
// an earlier position, analyses a position and stops the analysis, asks for
// a hint, solves a won position and steps through the win, takes back,
// starts again, watches two brains finish a game, downloads the SGF and loads
// it back in; then, on a server with room for one game, sees a second tab
// wait while the server is full and get the game a closed tab gave up.
// Writes a screenshot of an analysed position.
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
const { server, url } = await startServer([]);
const small = await startServer(['--max-games', '1', '--poll-timeout-s', '120']);
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, args: flags, headless: true, userDataDir: profile });
const timer = setTimeout(() => { console.log('FAILED: the test ran out of time'); process.exit(1); }, 110000);

// Every request the pages send: none about a game "null", every POST but the
// close beacon with the server's token.
const sent = [];
async function openPage(address) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  page.on('pageerror', (e) => check(false, `no script error on the page (${e.message})`));
  page.on('dialog', (d) => d.accept());
  page.on('request', (r) => sent.push({ method: r.method(), url: r.url(), token: r.headers()['x-kavrin-token'] }));
  await page.goto(address);
  return page;
}
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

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
  await page.waitForFunction(() => /depth \d+/.test(document.getElementById('thinking').textContent),
    { timeout: 10000 });
  const thinking = await text(page, '#thinking');
  check(/nodes/.test(thinking), `the engine's thinking is shown: ${thinking}`);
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

  // From the position after move 4 the person plays elsewhere: the rest is
  // dropped, the engine answers.
  await page.click('#moves li[data-ply="4"]');
  await waitStones(4);
  await page.click('[data-cell="15,15"]');
  await waitStones(6);
  const branched = await stones();
  check(JSON.stringify(branched.slice(0, 4)) === JSON.stringify(game8.slice(0, 4)) && branched[4] === '15,15' &&
    (await state()).moves.length === 6, `a move from an earlier position drops the later ones: ${branched}`);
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
  if (args.screenshot) {
    await page.screenshot({ path: args.screenshot });
    console.log(`screenshot: ${args.screenshot}`);
  }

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
    await page.click('#sol-forward');
    await page.click('#sol-forward');
    const two = await page.$$eval('#engine-layer .win', (all) => all.map((g) => g.dataset.line));
    check(none === 0 && JSON.stringify(two) === JSON.stringify(cells.slice(10, 12)) &&
      await text(page, '#sol-step') === `2 of ${sol.line.length}` && next !== null,
    `the win steps move by move: ${two.join(' ')}`);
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
    console.log(`error: ${await text(page, '#error').catch(() => '?')}`);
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
