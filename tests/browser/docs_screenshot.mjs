// Takes the pictures of the page in docs/: an analysed position of a game
// with variations, with move numbers and letter coordinates. Not a test; run
// by hand after a change to the page's look:
//
//   node docs_screenshot.mjs --web build/tools/kavrin-web --out ../../docs/kavrin-web.png [--scheme dark]
//        [--phone]
//
// The README's three: the default (desktop, light), --scheme dark
// (kavrin-web-dark.png) and --phone (kavrin-web-phone.png).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const args = Object.fromEntries(process.argv.slice(2).flatMap((a, i, all) =>
  a.startsWith('--') ? [[a.slice(2), all[i + 1] && !all[i + 1].startsWith('--') ? all[i + 1] : true]] : []));
const puppeteer = createRequire(import.meta.url)('puppeteer-core');
// Eight moves of Kavrin against itself, 0.4 s a move, with two variations.
const game = '(;FF[4]GM[4]SZ[20]PB[Kavrin]PW[Kavrin];B[jj];W[ii];B[ki];W[lh](;B[hj];W[gj];B[kj];W[kh])' +
  '(;B[kk];W[ll](;B[ij])(;B[hk])))';

const dir = mkdtempSync(join(tmpdir(), 'kavrin-docs-'));
const sgf = join(dir, 'game.sgf');
writeFileSync(sgf, game);
const server = spawn(args.web, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve) => {
  let text = '';
  server.stdout.on('data', (chunk) => {
    text += chunk;
    const m = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
    if (m) resolve(m[0]);
  });
});
const flags = ['--headless', '--disable-gpu', `--user-data-dir=${dir}`];
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: process.env.KAVRIN_CHROMIUM || '/usr/bin/chromium',
  args: flags, headless: true, userDataDir: dir });
try {
  const page = await browser.newPage();
  await page.setViewport(args.phone ? { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true }
    : { width: 1280, height: 800 });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: args.scheme || 'light' }]);
  await page.goto(url);
  const status = (pattern) => page.waitForFunction((p) =>
    new RegExp(p).test(document.getElementById('status').textContent), {}, pattern);
  await status('^Your move');
  await (await page.$('#upload')).uploadFile(sgf);
  await page.waitForFunction(() => document.querySelectorAll('[data-stone]').length === 8);
  await page.waitForFunction(() => document.querySelectorAll('#moves .variation').length >= 1);
  await page.click('#handover');
  await status('^Your move');
  await page.click('#numbers');
  await page.select('#coords', 'letters');
  // Three seconds, to the engine's answer: its last line starts with its best move.
  await page.select('#analyse-ms', '3000');
  await page.click('#analyse');
  await page.waitForFunction(() => /stopped/.test(document.getElementById('analysis').textContent),
    { timeout: 15000 });
  await page.screenshot({ path: args.out, fullPage: !!args.phone });
  console.log(`${args.out}: ${await page.$eval('#analysis', (e) => e.textContent)}`);
} finally {
  await browser.close();
  server.kill();
  rmSync(dir, { recursive: true, force: true });
}
