// The kavrin-web page in a real browser: headless Chromium driven by
// puppeteer-core. Plays a few moves against Kavrin, sees its stones and its
// thinking, takes back, starts again, watches two brains finish a game,
// downloads the SGF and checks its moves against the board, and loads it
// back in. Writes a screenshot of a game in progress.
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
function check(ok, what) {
  console.log(`${ok ? 'ok' : 'FAILED'}: ${what}`);
  if (!ok) failures++;
}

// The server on a free port; its first line says where.
function startServer() {
  const server = spawn(args.web, ['--port', '0', '--brain', args.engine, '--brain2', `${args.fake} ordered`,
    '--name2', 'fixed-moves'], { stdio: ['ignore', 'pipe', 'inherit'] });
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

const profile = mkdtempSync(join(tmpdir(), 'kavrin-web-chromium-'));
const { server, url } = await startServer();
const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, args: flags, headless: true, userDataDir: profile });
const timer = setTimeout(() => { console.log('FAILED: the test ran out of time'); process.exit(1); }, 90000);

try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 860 });
  page.on('pageerror', (e) => check(false, `no script error on the page (${e.message})`));
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Your move'));
  check(true, 'the page opens with a game to play');

  const stones = () => page.$$eval('[data-stone]', (all) => all.map((s) => s.dataset.stone));
  const waitStones = (n) => page.waitForFunction((k) => document.querySelectorAll('[data-stone]').length === k,
    { timeout: 20000 }, n);

  // A game against Kavrin, 0.2 s per move; the person begins.
  await page.select('#turn', '200');
  await page.click('#new');
  await waitStones(0);
  const wishes = [[9, 9], [10, 10], [8, 10], [11, 8], [9, 11], [10, 8], [8, 8], [11, 11]];
  const personMove = async () => {
    const taken = new Set(await stones());
    const [x, y] = wishes.find(([x, y]) => !taken.has(`${x},${y}`));
    const before = taken.size;
    await page.click(`[data-cell="${x},${y}"]`);
    await waitStones(before + 2);
  };
  // Four moves each: the engine cannot have five yet, whatever it plays.
  for (let i = 0; i < 4; i++) await personMove();
  check((await stones()).length === 8, 'four moves clicked, four answers of the engine on the board');
  check(await page.$('#last-move') !== null, 'the last move is marked');
  await page.waitForFunction(() => /depth \d+/.test(document.getElementById('thinking').textContent),
    { timeout: 10000 });
  const thinking = await page.$eval('#thinking', (e) => e.textContent);
  check(/nodes/.test(thinking), `the engine's thinking is shown: ${thinking}`);
  const timed = await page.$$eval('#moves li', (all) => all.filter((li) => / s$/.test(li.textContent)).length);
  check(timed >= 4, 'the time used is shown for the moves');
  if (args.screenshot) {
    await page.screenshot({ path: args.screenshot });
    console.log(`screenshot: ${args.screenshot}`);
  }

  // A click on a taken cell is refused; the page says why and the board stays.
  const [first] = await stones();
  await page.click(`[data-cell="${first}"]`);
  await page.waitForFunction(() => !document.getElementById('error').hidden);
  const refusal = await page.$eval('#error', (e) => e.textContent);
  check(/is taken/.test(refusal) && (await stones()).length === 8, `a taken cell is refused: ${refusal}`);

  // Take back the last pair, then a new game.
  await page.click('#takeback');
  await waitStones(6);
  check(true, 'take back removes the last move pair');
  await personMove();
  check((await stones()).length === 8, 'after the takeback the engine answers again');
  await page.click('#new');
  await waitStones(0);
  check(true, 'a new game empties the board');

  // Watch Kavrin (black) against the brain of fixed moves, to the end.
  await page.click('#tab-watch');
  await page.select('#black', '0');
  await page.select('#white', '1');
  await page.click('#new');
  await page.waitForFunction(() => /wins/.test(document.getElementById('status').textContent), { timeout: 30000 });
  const status = await page.$eval('#status', (e) => e.textContent);
  check(/Black \(pbrain-kavrin\) wins/.test(status), `the watched game ends: ${status}`);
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

  // It loads back in.
  const file = join(profile, 'game.sgf');
  writeFileSync(file, sgf);
  await page.click('#tab-play');
  await page.click('#new');
  await waitStones(0);
  const input = await page.$('#upload');
  await input.uploadFile(file);
  await waitStones(board.length);
  check(JSON.stringify(await stones()) === JSON.stringify(board), 'the uploaded SGF shows the same game');
} catch (e) {
  check(false, `the page did what was asked (${e.message})`);
} finally {
  clearTimeout(timer);
  await browser.close();
  server.kill();
  rmSync(profile, { recursive: true, force: true });
}
console.log(failures ? `${failures} checks failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
