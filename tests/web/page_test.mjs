// The page korven.html in a real browser (Chromium, headless, driven by
// puppeteer-core): each case gives the page two files as a user does and
// compares what it shows and offers, byte for byte, with what the Linux
// program does for the same two files given by their bare names in their
// own folder: its console lines without the banner, the prompts and the
// wait line, and its result, which the page writes by the rule of Windows
// (a result not in code page 932 begins with a byte order mark). No
// request may leave the page.
//
// Usage: node page_test.mjs PAGE KORVEN NODE_MODULES
//   PAGE          korven.html
//   KORVEN        the Linux program
//   NODE_MODULES  the folder that holds puppeteer-core
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [pagePath, korvenPath, nodeModules] = process.argv.slice(2).map((p) => resolve(p));
const puppeteer = createRequire(join(nodeModules, 'index.js'))('puppeteer-core');
const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const work = mkdtempSync(join(tmpdir(), 'korven-web-'));

// --- The files of the cases --------------------------------------------

const MARK = Buffer.from([0xef, 0xbb, 0xbf]);
const utf8 = (text) => Buffer.from(text, 'utf8');
const sample = (name) => readFileSync(join(sourceRoot, 'doc/サンプル', name));
const example = (name) => readFileSync(join(sourceRoot, 'examples', name));

// 2999 rows each, Japanese names and readings, half of B's keys in A.
function largeA() {
  let text = '';
  for (let i = 0; i < 2999; i++) {
    const key = `S${String(i).padStart(4, '0')}`;
    text += `${key},青木　花子,あおき　はなこ,${(i % 3) + 1}年${(i % 9) + 1}組\n`;
  }
  return utf8(text);
}
function largeB() {
  let text = '';
  for (let i = 0; i < 2999; i++) {
    const key = `S${String(2 * i).padStart(4, '0')}`;
    text += `${key},${i % 100},${i % 90},${i % 80}\n`;
  }
  return utf8(text);
}

const workbook = Buffer.concat([Buffer.from('PK\x03\x04', 'latin1'), Buffer.alloc(60, 0x41)]);
const nearMissA = utf8('30101,青木\n30102,井上\n30103,上田\n');
const nearMissB = utf8('３０１０１,80\n30102,75\n" 30103 ",60\n');
const longLineB = utf8(`30101,80\n30102,${'9'.repeat(90)}\n`);

// Each case: the two files (name and bytes; `folder` puts A in a folder of
// that name under the one of the run, as the page does when both files
// have one name), whether the page's result is the Linux result after
// a byte order mark, and a line the case is about, which its console must
// show.
const CASES = [
  { title: 'the samples (Shift_JIS, CR LF)', a: ['名簿.csv', sample('名簿.csv')],
    b: ['点数.csv', sample('点数.csv')], marked: false },
  { title: 'UTF-8 data without a mark', a: ['名簿.csv', example('名簿.csv')],
    b: ['点数.csv', example('点数.csv')], marked: true },
  { title: 'UTF-8 data with a mark', a: ['名簿.csv', Buffer.concat([MARK, example('名簿.csv')])],
    b: ['点数.csv', example('点数.csv')], marked: false },
  // The result follows A: in code page 932, without a mark, everywhere.
  { title: 'Shift_JIS A and UTF-8 B (the two-encodings lines)', a: ['名簿.csv', sample('名簿.csv')],
    b: ['点数.csv', example('点数.csv')], marked: false,
    shows: 'データＡは Shift_JIS、データＢは UTF-8 で保存されています。' },
  { title: 'near misses', a: ['名簿.csv', nearMissA], b: ['点数.csv', nearMissB], marked: true,
    shows: 'うち 2 件は' },
  { title: 'a workbook as A refused', a: ['名簿.xlsx', workbook], b: ['点数.csv', example('点数.csv')],
    shows: 'データＡは CSV のファイルではありません' },
  { title: 'an over-long line in B refused', a: ['名簿.csv', nearMissA], b: ['点数.csv', longLineB],
    shows: 'データＢの    2 行目が長すぎます' },
  { title: 'B without a dot in its name refused', a: ['名簿.csv', nearMissA], b: ['点数', nearMissB],
    shows: 'ドット' },
  { title: 'two files of one name', a: ['data.csv', nearMissA], b: ['data.csv', nearMissB],
    folder: 'データＡ', marked: true },
  { title: '2999 x 2999 rows', a: ['a.csv', largeA()], b: ['b.csv', largeB()], marked: true, timed: true },
];

// --- The Linux program --------------------------------------------------

let serial = 0;
// Writes the files of `set` (A, B) into a fresh folder; gives the folder
// and the paths to give the page.
function placeFiles(set) {
  const folder = join(work, `run-${++serial}`);
  mkdirSync(folder);
  const aFolder = set.folder ? join(folder, set.folder) : folder;
  mkdirSync(aFolder, { recursive: true });
  writeFileSync(join(aFolder, set.a[0]), set.a[1]);
  writeFileSync(join(folder, set.b[0]), set.b[1]);
  return { folder, pathA: join(aFolder, set.a[0]), pathB: join(folder, set.b[0]) };
}

// The console lines of a run that asks, as a run given the names shows
// them: without the banner and help, the prompts and the final wait.
function withoutDialogue(consoleText) {
  const promptA = ' データＡ > ';
  const start = consoleText.indexOf(promptA);
  if (start < 0) throw new Error(`no prompt for A in:\n${consoleText}`);
  let text = consoleText.slice(start + promptA.length);
  text = text.replace('\n\n データＢ > ', '');
  const finished = '\n\n          終了しました。リターンしてください・・・・\n';
  if (text.endsWith(finished)) text = text.slice(0, -finished.length);
  return text;
}

// Runs the Linux program on the files of `set` given by their bare names;
// gives its status, its console lines as the page shows them, and its
// result (name and bytes) if it made one.
function runLinux(set) {
  const { folder } = placeFiles(set);
  const nameA = set.folder ? `${set.folder}/${set.a[0]}` : set.a[0];
  const before = new Set(readdirSync(folder));
  const run = spawnSync(korvenPath, [], { cwd: folder, input: `${nameA}\n${set.b[0]}\n\n` });
  if (run.error) throw run.error;
  const made = readdirSync(folder).filter((name) => !before.has(name));
  if (made.length > 1) throw new Error(`the program made ${made.join(', ')}`);
  return {
    status: run.status,
    console: withoutDialogue(run.stdout.toString('utf8')),
    errors: run.stderr.toString('utf8'),
    result: made.length === 1 ? { name: made[0], bytes: readFileSync(join(folder, made[0])) } : null,
  };
}

// --- The browser --------------------------------------------------------

// Only a browser that does not start (under load) is tried again.
async function launchBrowser() {
  const args = typeof process.getuid === 'function' && process.getuid() === 0 ? ['--no-sandbox'] : [];
  for (let attempt = 1; ; attempt++) {
    try {
      return await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
    } catch (error) {
      if (attempt === 3) throw error;
      console.log(`Chromium did not start (${error.message}); trying again`);
    }
  }
}

const browser = await launchBrowser();
const browserSession = await browser.target().createCDPSession();
const pageUrl = pathToFileURL(pagePath).href;
const readyTimes = [];

// Opens the page afresh (at `url`, the file itself unless given);
// everything it requests and every message of its console are kept.
async function openPage(url = pageUrl) {
  const page = await browser.newPage();
  const requests = [];
  const messages = [];
  page.on('request', (request) => requests.push(request.url()));
  page.on('console', (message) => messages.push(`${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => messages.push(`error: ${error.message}`));
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === 'yes');
  readyTimes.push(await page.evaluate(() => window.korvenTimings.ready));
  return { page, requests, messages };
}

// Gives the page the file at `path` as data file `letter` (a or b) and, if
// `runs` is given, waits until the page has ended that many runs.
async function give(page, letter, path, runs) {
  const input = await page.$(`#data-${letter}`);
  await input.uploadFile(path);
  if (runs !== undefined) {
    await page.waitForFunction((n) => window.korvenTimings.runs.length >= n, {}, runs);
  }
}

// Downloads the result the page offers, through its link as a user does;
// gives the name the browser was told and the bytes it saved.
async function download(page) {
  const folder = join(work, `download-${++serial}`);
  mkdirSync(folder);
  await browserSession.send('Browser.setDownloadBehavior',
    { behavior: 'allowAndName', downloadPath: folder, eventsEnabled: true });
  let name = null;
  const done = new Promise((resolveDone, rejectDone) => {
    const onBegin = (event) => { name = event.suggestedFilename; };
    const onProgress = (event) => {
      if (event.state === 'completed') {
        browserSession.off('Browser.downloadWillBegin', onBegin);
        browserSession.off('Browser.downloadProgress', onProgress);
        resolveDone(event.guid);
      } else if (event.state === 'canceled') {
        rejectDone(new Error('the download was canceled'));
      }
    };
    browserSession.on('Browser.downloadWillBegin', onBegin);
    browserSession.on('Browser.downloadProgress', onProgress);
  });
  await page.click('#result');
  const guid = await done;
  return { name, bytes: readFileSync(join(folder, guid)) };
}

// What the page shows now: its console text, whether it offers a result,
// and the status of its last run.
function pageState(page) {
  return page.evaluate(() => {
    const link = document.getElementById('result');
    const runs = window.korvenTimings.runs;
    return {
      console: document.getElementById('console').textContent,
      offered: link !== null && link.hasAttribute('href'),
      status: runs[runs.length - 1].status,
      milliseconds: runs[runs.length - 1].milliseconds,
    };
  });
}

// --- Checks -------------------------------------------------------------

let failures = 0;
function check(title, ok, detail) {
  if (!ok) {
    failures++;
    console.log(`FAIL ${title}: ${detail}`);
  }
  return ok;
}

function firstDifference(a, b) {
  const length = Math.min(a.length, b.length);
  for (let i = 0; i < length; i++) if (a[i] !== b[i]) return i;
  return length;
}

// Compares what the page shows and offers now with the Linux run of `set`.
async function compareWithLinux(title, page, set) {
  const linux = runLinux(set);
  const shown = await pageState(page);
  if (set.shows) check(title, shown.console.includes(set.shows), `no "${set.shows}" on the console`);
  check(title, linux.errors === '', `the Linux program wrote to standard error: ${linux.errors}`);
  check(title, shown.status === linux.status, `status ${shown.status}, the program's ${linux.status}`);
  check(title, shown.console === linux.console,
    `console differs\n--- page\n${shown.console}\n--- program\n${linux.console}`);
  if (linux.result === null) {
    check(title, !shown.offered, 'a result is offered after a refusal');
    return shown;
  }
  if (!check(title, shown.offered, 'no result is offered')) return shown;
  const expected = set.marked ? Buffer.concat([MARK, linux.result.bytes]) : linux.result.bytes;
  if (set.marked) {
    check(title, !linux.result.bytes.subarray(0, 3).equals(MARK),
      'the Linux result has a byte order mark already');
  }
  const got = await download(page);
  check(title, got.name === linux.result.name, `downloaded as ${got.name}, not ${linux.result.name}`);
  check(title, got.bytes.equals(expected),
    `result differs from byte ${firstDifference(got.bytes, expected)} ` +
    `(${got.bytes.length} bytes, expected ${expected.length})`);
  return shown;
}

// No request may leave the page: only the page itself and the result's
// blob: address are asked for; nothing complains in its console.
function checkQuiet(title, opened, url = pageUrl) {
  const elsewhere = opened.requests.filter((asked) => asked !== url && !asked.startsWith('blob:'));
  check(title, elsewhere.length === 0, `requests: ${elsewhere.join(', ')}`);
  check(title, opened.requests.includes(url), 'the page itself was not seen as requested');
  const complaints = opened.messages.filter((m) => /^(error|warn)/.test(m));
  check(title, complaints.length === 0, `the page's console: ${complaints.join('; ')}`);
}

let runTime = null;
for (const set of CASES) {
  const opened = await openPage();
  const { pathA, pathB } = placeFiles(set);
  await give(opened.page, 'a', pathA);
  await give(opened.page, 'b', pathB, 1);
  const shown = await compareWithLinux(set.title, opened.page, set);
  if (set.timed) runTime = shown.milliseconds;
  checkQuiet(set.title, opened);
  await opened.page.close();
  console.log(`ran: ${set.title}`);
}

// A second pair after the first gives the second result; a run again when
// only B is replaced; and when only A is.
{
  const title = 'files given again';
  const opened = await openPage();
  const first = CASES[0];
  const second = CASES[1];
  const firstFiles = placeFiles(first);
  const secondFiles = placeFiles(second);
  await give(opened.page, 'a', firstFiles.pathA);
  await give(opened.page, 'b', firstFiles.pathB, 1);
  await compareWithLinux(`${title}: the first pair`, opened.page, first);
  await give(opened.page, 'a', secondFiles.pathA, 2);
  await compareWithLinux(`${title}: A replaced`, opened.page,
    { ...first, a: second.a, marked: true });
  await give(opened.page, 'b', secondFiles.pathB, 3);
  await compareWithLinux(`${title}: the second pair`, opened.page, second);
  const refused = placeFiles(CASES[5]);
  await give(opened.page, 'a', refused.pathA, 4);
  await compareWithLinux(`${title}: a refused A after a result`, opened.page,
    { ...second, a: CASES[5].a });
  checkQuiet(title, opened);
  await opened.page.close();
  console.log(`ran: ${title}`);
}

// Files dropped onto the two zones, as from a file manager, run as files
// chosen do.
{
  const title = 'files dropped onto the zones';
  const opened = await openPage();
  const set = CASES[4];
  for (const [letter, [name, bytes]] of [['a', set.a], ['b', set.b]]) {
    await opened.page.evaluate((zoneId, fileName, base64) => {
      const text = atob(base64);
      const data = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) data[i] = text.charCodeAt(i);
      const dropped = new DataTransfer();
      dropped.items.add(new File([data], fileName));
      const zone = document.getElementById(zoneId);
      for (const type of ['dragover', 'drop']) {
        zone.dispatchEvent(new DragEvent(type, { dataTransfer: dropped, bubbles: true, cancelable: true }));
      }
    }, `zone-${letter}`, name, bytes.toString('base64'));
  }
  await opened.page.waitForFunction(() => window.korvenTimings.runs.length >= 1);
  await compareWithLinux(title, opened.page, set);
  checkQuiet(title, opened);
  await opened.page.close();
  console.log(`ran: ${title}`);
}

// The page from a web server (as from a school's intranet) works alike,
// and asks the server for nothing but itself.
{
  const title = 'the page from a web server';
  const asked = [];
  const server = createServer((request, response) => {
    asked.push(request.url);
    if (request.url !== '/korven.html') {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(readFileSync(pagePath));
  });
  await new Promise((listening) => server.listen(0, '127.0.0.1', listening));
  const url = `http://127.0.0.1:${server.address().port}/korven.html`;
  const opened = await openPage(url);
  const set = CASES[0];
  const { pathA, pathB } = placeFiles(set);
  await give(opened.page, 'a', pathA);
  await give(opened.page, 'b', pathB, 1);
  await compareWithLinux(title, opened.page, set);
  checkQuiet(title, opened, url);
  await opened.page.close();
  // The browser may keep its connection open: closed here, not waited for.
  server.closeAllConnections();
  await new Promise((closed) => server.close(closed));
  check(title, asked.length === 1 && asked[0] === '/korven.html', `the server was asked for ${asked.join(', ')}`);
  console.log(`ran: ${title}`);
}

await browser.close();
rmSync(work, { recursive: true, force: true });

// The page's own benchmark, reported (not a test: the machine's load
// decides it).
readyTimes.sort((x, y) => x - y);
console.log(`page ready after ${readyTimes[0].toFixed(1)}–${readyTimes[readyTimes.length - 1].toFixed(1)} ms ` +
  `(median ${readyTimes[Math.floor(readyTimes.length / 2)].toFixed(1)} ms, ${readyTimes.length} openings)`);
console.log(`2999 x 2999 rows: ${runTime.toFixed(1)} ms from the second file given to the download offered`);
console.log(failures === 0 ? `all ${CASES.length + 3} cases passed` : `${failures} checks failed`);
process.exit(failures === 0 ? 0 : 1);
