// SPDX-License-Identifier: GPL-3.0-or-later
// The threaded module of the served page in headless Chromium: served, the page runs the model on
// threads and draws what feldorin-cli render draws, also after Esc; the threaded module's state,
// split over its threads or asked for more than its pool holds, is feldorin-cli dump's; the single
// file keeps to one thread from file://, and served without the threaded module beside it; the
// benchmark page runs on both modules. Run by scripts/web test.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { cpus } from 'node:os';
import {
    canvasPixels, launch, module, nativeCli, open, pictureFaults, renderLineArgs, renderRgb,
    scratchDir, serve, settled, singleFile,
} from './browser.mjs';

const cli = nativeCli();

let browser;
let server;
let rules;
const scratch = scratchDir();

before(async () => {
    [browser, server, rules] = await Promise.all([launch(), serve(), module()]);
});

after(async () => {
    await browser?.close();
    server?.stop();
});

// Lattices large enough to be split over several threads (a band is 2^16 cells at least), on the
// threads the model asks for by default (one a hardware thread: the pool's size) and on more than
// the pool holds: a thread beyond it is refused and the passes run on fewer (one made while the
// model waits would never start, and the call would hang).
const kStates = [
    { size: [700, 500], p: 0.5927, seed: 3, ops: 'disp,disp,path', maxCluster: false, extra: 0 },
    { size: [1000, 700], p: 0.62, seed: 20261220, ops: 'path,disp', maxCluster: true, extra: 0 },
    // Bands enough for every thread asked for (cpus() counts every processor, Chromium's
    // hardwareConcurrency those this process may run on).
    { size: [1000, Math.ceil((cpus().length + 5) * 65536 / 1000)], p: 0.5927, seed: 3,
        ops: 'disp,path', maxCluster: false, extra: 4 },
];

const name = (c) => `${c.size.join('x')} P ${c.p} seed ${c.seed} ops [${c.ops}]` +
    (c.maxCluster ? ' max' : '') + (c.extra ? `, ${c.extra} threads more than the pool` : '');

function record(c) {
    return {
        sizeX: c.size[0], sizeY: c.size[1], probability: c.p, seed: c.seed, ops: c.ops,
        maxCluster: c.maxCluster, path: c.ops.includes('path'), displacement: c.ops.includes('disp'),
    };
}

// The threaded module in a worker of the served page, loaded as the page's worker loads it (by
// its address, from a Blob), asked for `extra` threads beyond its pool: the threads it ran on,
// and SHA-256 of its state's arrays.
function threadedState(page, c) {
    return page.evaluate(async ([rec, extra]) => {
        const url = new URL('feldorin_web_threads.js', document.baseURI).href;
        const body = async (url, rec, extra) => {
            const module = await createFeldorin({
                mainScriptUrlOrBlob: url,
                locateFile: (file) => new URL(file, url).href,
            });
            module.setLatticeThreads(navigator.hardwareConcurrency + extra);
            const lattice = new module.Lattice();
            lattice.restore(rec);
            const copy = (view) => (view === null ? null : view.slice());
            const arrays = {
                labels: copy(lattice.labels()),
                colours: copy(lattice.colours()),
                path: copy(lattice.pathCells()),
                grid: copy(lattice.displacementGrid()),
            };
            const digests = {};
            for (const [key, array] of Object.entries(arrays)) {
                digests[key] = array === null ? null : {
                    type: array.constructor.name,
                    sha: Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', array)))
                        .map((b) => b.toString(16).padStart(2, '0')).join(''),
                };
            }
            return {
                threaded: module.threaded(), threads: module.latticeThreads(),
                maxLabel: lattice.maxLabel(), digests,
            };
        };
        const source = `importScripts(${JSON.stringify(url)});\n` +
            `onmessage = async (e) => postMessage(await (${body})(${JSON.stringify(url)}, e.data, ` +
            `${extra}));`;
        const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
        try {
            return await new Promise((resolve, reject) => {
                worker.onmessage = (event) => resolve(event.data);
                worker.onerror = (event) => reject(new Error(event.message));
                worker.postMessage(rec);
            });
        } finally {
            worker.terminate();
        }
    }, [record(c), c.extra]);
}

function sha(type, values) {
    const array = new globalThis[type](values);
    return createHash('sha256').update(new Uint8Array(array.buffer)).digest('hex');
}

for (const c of kStates) {
    // A thread that never starts hangs the call: the time limit turns it into a failure.
    test(`on threads the state of ${name(c)} is feldorin-cli dump's`, { timeout: 120000 }, async () => {
        const args = ['--size', c.size.join('x'), '--p', String(c.p), '--seed', String(c.seed),
            '--ops', c.ops];
        const text = execFileSync(cli, ['dump', ...args], { maxBuffer: 1 << 28 });
        const dump = JSON.parse(text.toString('utf8'));
        const page = await open(browser, `${server.url}feldorin.html`);
        try {
            const got = await threadedState(page, c);
            assert.equal(got.threaded, true);
            assert.equal(got.threads, await page.evaluate(() => navigator.hardwareConcurrency) + c.extra);
            assert.equal(got.maxLabel, dump.maxLabel);
            const last = (kind) => dump.ops.filter((op) => op.op === kind).at(-1);
            const path = last('path');
            const disp = last('disp');
            const want = {
                labels: dump.labels,
                colours: dump.colours,
                path: path?.spans ? path.path.flat() : [],
                grid: disp?.spans ? disp.grid : null,
            };
            for (const [key, values] of Object.entries(want)) {
                const digest = got.digests[key];
                if (values === null) {
                    assert.equal(digest, null, key);
                } else {
                    assert.equal(digest.sha, sha(digest.type, values), `${key} differ`);
                }
            }
        } finally {
            await page.context().close();
        }
    });
}

const renderArgs = (address) => renderLineArgs(rules, address);

const kServed = [
    { path: '', address: 'size=700x500&p=0.5927&seed=3&ops=disp,disp,path' },
    { path: 'feldorin.html', address: 'size=600x400&p=0.62&seed=20261220&ops=path,disp&max-cluster' },
];

for (const c of kServed) {
    test(`served /${c.path} runs the model on threads and draws ${c.address} as render does`, async () => {
        const requested = [];
        const page = await open(browser, `${server.url}${c.path}#${c.address}`);
        page.on('request', (request) => requested.push(request.url()));
        try {
            await settled(page);
            const seen = await page.evaluate(() => ({
                isolated: crossOriginIsolated,
                threads: window.feldorinPage.client.threads,
                cores: navigator.hardwareConcurrency,
            }));
            assert.equal(seen.isolated, true);
            assert.equal(seen.threads, seen.cores);
            const canvas = await canvasPixels(page);
            const png = renderRgb(cli, renderArgs(c.address), scratch);
            const { faults, seen: looked, first } = pictureFaults(canvas, png);
            assert.ok(looked > 0, 'the picture is in sight');
            assert.equal(faults, 0, `${faults} of ${looked} device pixels differ: ${first.join(', ')}`);
            // Esc's new worker makes its pool of threads again, from the same files.
            await page.evaluate(() => {
                window.feldorinPage.run('command', { id: 40007 });
                document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
            });
            await settled(page);
            assert.equal(await page.evaluate(() => window.feldorinPage.client.threads), seen.cores);
            assert.ok(requested.some((url) => url.endsWith('/feldorin_web_threads.worker.js')));
            const again = await canvasPixels(page);
            assert.ok(again.bytes.equals(canvas.bytes), 'the picture after Esc differs');
        } finally {
            await page.context().close();
        }
    });
}

test('the single file from file:// runs on one thread, as before', async () => {
    const address = 'size=240x160&p=0.6&seed=11&ops=path,disp';
    const page = await open(browser, `${singleFile}#${address}`);
    try {
        await settled(page);
        assert.deepEqual(await page.evaluate(() => ({
            isolated: crossOriginIsolated, threads: window.feldorinPage.client.threads,
        })), { isolated: false, threads: 1 });
        const canvas = await canvasPixels(page);
        assert.equal(pictureFaults(canvas, renderRgb(cli, renderArgs(address), scratch)).faults, 0);
    } finally {
        await page.context().close();
    }
});

// The benchmark page (scripts/bench's web stage) runs its rounds on both modules.
test('the benchmark page runs its rounds single-threaded and on threads', async () => {
    const page = await browser.newPage();
    try {
        const cores = await page.evaluate(() => navigator.hardwareConcurrency);
        const kinds = [['threads=0&', 'single', 1], ['', 'threads', cores]];
        for (const [query, module, threads] of kinds) {
            await page.goto(`${server.url}bench/?${query}rounds=2`);
            const handle = await page.waitForFunction(() => document.body.dataset.result);
            const result = JSON.parse(await handle.jsonValue());
            assert.equal(result.module, module);
            assert.equal(result.threads, threads);
            assert.equal(result.rounds.length, 2);
            for (const round of result.rounds) {
                assert.ok(['initialise', 'path', 'displacement'].every((k) => round[k] > 0),
                    JSON.stringify(round));
            }
        }
    } finally {
        await page.close();
    }
});

// The single file copied alone to a server that isolates it: the threaded module is not there, so
// its worker runs the module the file holds, on one thread.
test('the served single file without the threaded module beside it runs single-threaded', async () => {
    const context = await browser.newContext({ viewport: { width: 800, height: 600 } });
    try {
        await context.route('**/feldorin_web_threads.js', (route) => route.abort());
        const page = await context.newPage();
        const address = 'size=240x160&p=0.6&seed=11&ops=path,disp';
        await page.goto(`${server.url}feldorin.html#${address}`);
        await page.waitForSelector('body[data-ready]');
        await settled(page);
        assert.deepEqual(await page.evaluate(() => ({
            isolated: crossOriginIsolated, threads: window.feldorinPage.client.threads,
        })), { isolated: true, threads: 1 });
        const canvas = await canvasPixels(page);
        assert.equal(pictureFaults(canvas, renderRgb(cli, renderArgs(address), scratch)).faults, 0);
    } finally {
        await context.close();
    }
});
