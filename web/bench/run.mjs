// SPDX-License-Identifier: GPL-3.0-or-later
// node web/bench/run.mjs NATIVE_ROUNDS [ROUNDS]: the web benchmark in headless Chromium beside the
// native one (NATIVE_ROUNDS is the build's web/web_bench_rounds): initialisation, path and
// displacement at 2048², P 0.5927, best and median of ROUNDS rounds (7), natively on one thread,
// in the browser single-threaded (served without threads) and threaded (served); then the time
// from opening the single file to its first picture on screen. Prints a table; the targets are
// reported, never asserted.
import { execFileSync } from 'node:child_process';
import { launch, serve, singleFile } from '../tests/browser.mjs';

const [native, roundsArg = '7'] = process.argv.slice(2);
if (!native) {
    console.error('usage: node web/bench/run.mjs NATIVE_ROUNDS [ROUNDS]');
    process.exit(2);
}
const rounds = Number(roundsArg);
const kPhases = ['initialise', 'path', 'displacement'];
const kFirstPictures = 5;

function summary(run) {
    const figures = {};
    for (const phase of kPhases) {
        const times = run.rounds.map((r) => r[phase]).sort((a, b) => a - b);
        const middle = times.length >> 1;
        const median = times.length % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
        figures[phase] = { best: times[0], median };
    }
    return figures;
}

async function browserRounds(browser, url) {
    const page = await browser.newPage();
    try {
        await page.goto(url);
        const handle = await page.waitForFunction(() => document.body.dataset.result,
            null, { timeout: 300000, polling: 100 });
        const result = JSON.parse(await handle.jsonValue());
        if (result.fault) {
            throw new Error(`${url}: ${result.fault}`);
        }
        return result;
    } finally {
        await page.close();
    }
}

// Milliseconds from the navigation's start to the first frame after the page has the picture its
// address names (its state holds a lattice), the single file opened from disk in a fresh context.
// (Without an address the page opens with no lattice, as the window does.)
async function firstPicture(browser, url) {
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    try {
        const page = await context.newPage();
        await page.addInitScript(() => {
            const watch = () => {
                if (window.feldorinPage?.state.record) {
                    requestAnimationFrame(() => {
                        window.firstPicture = performance.now();
                    });
                } else {
                    requestAnimationFrame(watch);
                }
            };
            requestAnimationFrame(watch);
        });
        await page.goto(url);
        const handle = await page.waitForFunction(() => window.firstPicture, null, { timeout: 60000 });
        return handle.jsonValue();
    } finally {
        await context.close();
    }
}

const nativeRun = JSON.parse(execFileSync(native, [String(rounds), '1']).toString('utf8'));
const server = await serve();
const browser = await launch();
let single;
let threaded;
let threadedOne;
const pictures = { small: [], bench: [], served: [] };
try {
    single = await browserRounds(browser, `${server.url}bench/?threads=0&rounds=${rounds}`);
    threaded = await browserRounds(browser, `${server.url}bench/?rounds=${rounds}`);
    threadedOne = await browserRounds(browser, `${server.url}bench/?ask=1&rounds=${rounds}`);
    for (let k = 0; k < kFirstPictures; ++k) {
        pictures.small.push(await firstPicture(browser, `${singleFile}#size=300x300&p=0.5&seed=1`));
        pictures.bench.push(await firstPicture(browser,
            `${singleFile}#size=2048x2048&p=0.5927&seed=${single.seed}`));
        pictures.served.push(await firstPicture(browser, `${server.url}#size=300x300&p=0.5&seed=1`));
    }
} finally {
    await browser.close();
    server.stop();
}

const rows = [
    [`native, 1 thread`, summary(nativeRun)],
    [`Chromium, 1 thread (served, single-threaded module)`, summary(single)],
    [`Chromium, threads (${threaded.threads}, served)`, summary(threaded)],
    ['Chromium, the threaded module asked for 1 thread (served)', summary(threadedOne)],
];
const ms = (x) => x.toFixed(1);
console.log(`\n== web: 2048², P 0.5927, seed ${single.seed}, ms (best / median of ${rounds})`);
console.log('| | initialise | path | displacement |');
console.log('|---|---|---|---|');
for (const [name, figures] of rows) {
    const cells = kPhases.map((p) => `${ms(figures[p].best)} / ${ms(figures[p].median)}`);
    console.log(`| ${name} | ${cells.join(' | ')} |`);
}
const sorted = (list) => [...list].sort((a, b) => a - b);
for (const [name, list] of [['the single file, #size=300x300&p=0.5&seed=1', pictures.small],
    [`the single file, #size=2048x2048&p=0.5927&seed=${single.seed}`, pictures.bench],
    ['the served threaded page, #size=300x300&p=0.5&seed=1', pictures.served]]) {
    const times = sorted(list);
    const median = times[times.length >> 1];
    console.log(`first picture, ${name}: best ${ms(times[0])} ms, median ${ms(median)} ms ` +
        `of ${times.length} (target < 1000 ms)`);
}
const [n, s, t] = rows.map((row) => row[1]);
const ratio = (a, b) => (a / b).toFixed(2);
console.log('targets (medians):');
for (const phase of kPhases) {
    console.log(`  ${phase}: browser single-thread / native one-thread ` +
        `${ratio(s[phase].median, n[phase].median)} (target ≤ 2)`);
}
console.log('  initialise: browser single-thread / served threads ' +
    `${ratio(s.initialise.median, t.initialise.median)} (target ≥ 2)`);
