// SPDX-License-Identifier: GPL-3.0-or-later
// The page while the worker runs a long call: its frames keep coming, and Esc leaves the picture,
// the menu and the address as they were. Run by scripts/web test.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { canvasPixels, launch, open, settled, singleFile } from './browser.mjs';

const kDisplacement = 40007;

let browser;

before(async () => {
    browser = await launch();
});

after(async () => {
    await browser?.close();
});

// The page's state a person sees: the canvas, the address and the menu's items.
async function seen(page) {
    const pixels = await canvasPixels(page);
    const rest = await page.evaluate(() => ({
        address: location.hash,
        menu: JSON.stringify(window.feldorinPage.state.menuItems),
    }));
    return { pixels: pixels.bytes, ...rest };
}

test('a 4096² displacement keeps the frames coming, and Esc during it leaves all as it was', async () => {
    const address = '#size=4096x4096&p=0.6&seed=20261221&ops=path';
    const page = await open(browser, `${singleFile}${address}`);
    try {
        await settled(page);
        const before = await seen(page);
        assert.equal(before.address, address);

        // Esc in the same task as the call's start: the worker cannot have answered yet, so the
        // call is surely cut short, however fast the machine.
        await page.evaluate((id) => {
            window.feldorinPage.run('command', { id });
            document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        }, kDisplacement);
        await settled(page);
        const after = await seen(page);
        assert.equal(after.address, before.address);
        assert.equal(after.menu, before.menu);
        assert.ok(after.pixels.equals(before.pixels), 'the picture after Esc differs');

        // The rebuilt worker runs the displacement to its end while the page's frames tick.
        const frames = await page.evaluate((id) => new Promise((resolve) => {
            let ticks = 0;
            let running = true;
            const tick = () => {
                if (running) {
                    ticks += document.body.classList.contains('busy') ? 1 : 0;
                    requestAnimationFrame(tick);
                }
            };
            requestAnimationFrame(tick);
            window.feldorinPage.run('command', { id }).then(() => {
                running = false;
                resolve(ticks);
            });
        }), kDisplacement);
        await settled(page);
        assert.ok(frames >= 3, `only ${frames} frames while the displacement ran`);
        const done = await seen(page);
        assert.equal(done.address, '#size=4096x4096&p=0.6&seed=20261221&ops=path,disp');
        assert.ok(!done.pixels.equals(before.pixels), 'the displacement drew nothing');
    } finally {
        await page.context().close();
    }
});
