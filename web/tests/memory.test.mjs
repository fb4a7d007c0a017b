// SPDX-License-Identifier: GPL-3.0-or-later
// The heap's limit. In node, both modules' memory figures (what the model measures a lattice
// against) are the heap's: never more than its limit of 4 GiB, less by what the model holds, and
// the heap really grows that far. In headless Chromium, a lattice beyond it asked for through the
// dialog gets the window's out-of-memory message, and the picture, the menu and the address stay,
// from the single file and from the served threaded page. Run by scripts/web test.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { canvasPixels, launch, open, serve, settled, singleFile } from './browser.mjs';

const require = createRequire(import.meta.url);
const kMiB = 2 ** 20;
// The most a wasm32 heap holds, as emscripten grants it: 4 GiB less one 64 KiB page.
const kHeapLimit = 2 ** 32 - 64 * 1024;

const kModules = ['feldorin_web.js', 'feldorin_web_threads.js'];

// A fresh instance of a module, its threads (if any) ended by `end()`, or node would wait on them.
async function instance(file) {
    const module = await require(`../build/${file}`)();
    return { module, end: () => module.PThread?.terminateAllThreads() };
}

for (const file of kModules) {
    test(`${file}: the memory figures are the heap's, less what the model holds`, async () => {
        const { module, end } = await instance(file);
        try {
            assert.equal(module.heapMax(), kHeapLimit);
            const before = module.memoryFigures();
            // Nothing beyond the heap's limit (no /proc to read, no "unlimited"), nothing less
            // than the heap has yet to grow by.
            assert.ok(before.available <= kHeapLimit, `${before.available}`);
            assert.ok(before.available >= kHeapLimit - module.heapSize(), `${before.available}`);
            assert.equal(before.usable, before.available);
            const lattice = new module.Lattice();
            lattice.acceptParams(2000, 2000, 0.6);
            // The lattice's labels and the picture, four bytes a cell each, at least.
            const held = before.available - module.memoryFigures().available;
            assert.ok(held >= 8 * 2000 * 2000, `${held / kMiB} MiB held`);
            lattice.delete();
        } finally {
            end();
        }
    });

    test(`${file}: the heap really grows to what the figures say, and no further`, async () => {
        const { module, end } = await instance(file);
        try {
            // One request grows the heap by less than 2 GiB (sbrk's increment is a signed 32-bit
            // number), so the heap is grown in two steps, as the model's arrays grow it.
            assert.equal(module.canAllocate(2 ** 31 - 64 * kMiB), true);
            const { available } = module.memoryFigures();
            assert.equal(module.canAllocate(available - 64 * kMiB), true, `${available / kMiB} MiB`);
            assert.ok(module.heapSize() > kHeapLimit - 128 * kMiB, `${module.heapSize() / kMiB} MiB`);
            assert.equal(module.canAllocate(module.heapMax()), false);
        } finally {
            end();
        }
    });
}

let browser;
let server;

before(async () => {
    [browser, server] = await Promise.all([launch(), serve()]);
});

after(async () => {
    await browser?.close();
    server?.stop();
});

async function seen(page) {
    const pixels = await canvasPixels(page);
    const rest = await page.evaluate(() => ({
        address: location.hash,
        menu: JSON.stringify(window.feldorinPage.state.menuItems),
        record: JSON.stringify(window.feldorinPage.state.record),
    }));
    return { pixels: pixels.bytes, ...rest };
}

const kPages = [
    { name: 'the single file', url: () => singleFile, threads: 1 },
    { name: 'the served threaded page', url: () => server.url, threads: 'all' },
];

for (const c of kPages) {
    test(`${c.name}: 40000² through the dialog gets the window's message, and all stays`, async () => {
        const address = '#size=300x200&p=0.6&seed=11&ops=path,disp';
        const page = await open(browser, `${c.url()}${address}`);
        try {
            await settled(page);
            const threads = await page.evaluate(() => window.feldorinPage.client.threads);
            if (c.threads === 1) {
                assert.equal(threads, 1);
            } else {
                assert.equal(threads, await page.evaluate(() => navigator.hardwareConcurrency));
            }
            const before = await seen(page);
            await page.mouse.click(400, 300, { button: 'right' });
            await page.click('#context-menu [data-id="40001"]');
            await page.waitForSelector('#params-dialog[open]');
            await page.fill('#size-x', '40000');
            await page.fill('#size-y', '40000');
            await page.fill('#probability', '0.5');
            await page.press('#probability', 'Enter');
            await page.waitForSelector('#message-box[open]');
            assert.equal(await page.textContent('#message-box [data-text]'),
                'Недостаточно памяти для решетки 40000 × 40000.');
            await page.keyboard.press('Enter');
            await page.waitForSelector('#message-box', { state: 'hidden' });
            await settled(page);
            const after = await seen(page);
            assert.equal(after.address, before.address);
            assert.equal(after.menu, before.menu);
            assert.equal(after.record, before.record);
            assert.ok(after.pixels.equals(before.pixels), 'the picture changed');
            assert.deepEqual(page.errors, []);
        } finally {
            await page.context().close();
        }
    });
}
