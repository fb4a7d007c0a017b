// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's pictures in the docs, taken in headless Chromium from the single file:
// `node web/tools/shots.mjs [DIR]` (docs/ by default) after `scripts/web`.
import { join } from 'node:path';
import { launch, open, settled, singleFile } from '../tests/browser.mjs';

const out = process.argv[2] ?? join(import.meta.dirname ?? '.', '..', '..', 'docs');
const browser = await launch();

async function take(name, address, act, { width = 900, height = 640 } = {}) {
    const page = await open(browser, `${singleFile}${address}`, { width, height });
    try {
        await settled(page);
        await act(page);
        await page.screenshot({ path: join(out, name) });
        console.log(join(out, name));
    } finally {
        await page.context().close();
    }
}

await take('web-menu.png', '#size=400x300&p=0.6&seed=11&ops=path,disp&zoom=2', async (page) => {
    await page.mouse.click(560, 380, { button: 'right' });
    await page.waitForSelector('#context-menu:not([hidden])');
});

await take('web-dialog.png', '#size=400x300&p=0.6&seed=11&ops=path&zoom=2', async (page) => {
    await page.mouse.click(450, 320, { button: 'right' });
    await page.click('#context-menu [data-id="40001"]');
    await page.waitForSelector('#size-x');
});

// The panel with the displacement's replay stopped half way.
await take('web-panel.png', '#size=300x200&p=0.62&seed=20261220&ops=path,disp', async (page) => {
    await page.keyboard.press('F2');
    await page.waitForSelector('#panel-figures tr');
    await page.click('#panel-play');
    await page.waitForFunction(() => {
        const m = document.getElementById('panel-frame-label').textContent.match(/^Кадр (\d+) из (\d+)$/);
        return m && 2 * Number(m[1]) >= Number(m[2]);
    }, null, { timeout: 30000 });
    await page.click('#panel-pause');
}, { width: 1100, height: 1000 });

// The curve plot at the dialog's own fields.
await take('web-curve.png', '', async (page) => {
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('feldorin:curve')));
    await page.waitForSelector('#curve-dialog[open]');
    await page.click('#curve-dialog [data-build]');
    await page.waitForFunction(() => document.querySelector('#curve-dialog [data-status]')
        .textContent.startsWith('Готово'), null, { timeout: 60000 });
}, { width: 1000, height: 800 });

await browser.close();
