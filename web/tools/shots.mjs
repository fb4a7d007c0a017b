// SPDX-License-Identifier: GPL-3.0-or-later
// The web page's pictures in the docs, taken in headless Chromium from the single file:
// `node web/tools/shots.mjs [DIR]` (docs/ by default) after `scripts/web`.
import { join } from 'node:path';
import { launch, open, settled, singleFile } from '../tests/browser.mjs';

const out = process.argv[2] ?? join(import.meta.dirname ?? '.', '..', '..', 'docs');
const browser = await launch();

async function take(name, address, act) {
    const page = await open(browser, `${singleFile}${address}`, { width: 900, height: 640 });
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

await browser.close();
