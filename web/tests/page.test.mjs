// SPDX-License-Identifier: GPL-3.0-or-later
// The page in headless Chromium: its canvas against feldorin-cli render at several device pixel
// ratios, the menu's items after each command against the C++ MenuItems(), the parameters
// dialog's refusals against the C++ checks, a link reopened, Esc during a long call, and the page
// served with the cross-origin isolation headers. Run by scripts/web test.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { readPng } from './png.mjs';
import {
    canvasPixels, launch, module, nativeCli, open, pictureFaults, renderLineArgs, renderRgb,
    scratchDir, serve, settled, shot, singleFile,
} from './browser.mjs';

const cli = nativeCli();

let browser;
let rules;
const scratch = scratchDir();

before(async () => {
    browser = await launch();
    rules = await module();
});

after(async () => {
    await browser?.close();
});

const renderArgs = (address) => renderLineArgs(rules, address);

async function expectPicture(page, address) {
    const canvas = await canvasPixels(page);
    const png = renderRgb(cli, renderArgs(address), scratch);
    const { faults, seen, first } = pictureFaults(canvas, png);
    assert.ok(seen > 0, 'the picture is in sight');
    assert.equal(faults, 0, `${faults} of ${seen} device pixels differ: ${first.join(', ')}`);
    return canvas;
}

async function messageText(page) {
    await page.waitForSelector('#message-box[open]');
    return page.textContent('#message-box [data-text]');
}

// The page's picture equals render's, cell for cell, on every device pixel it covers: crisp at
// whole and fractional ratios, centred when it fits, held at the top-left when it does not.
const kPictures = [
    { address: 'size=240x160&p=0.6&seed=11&ops=path,disp&zoom=3', ratio: 1, shot: 'zoom3.png' },
    { address: 'size=240x160&p=0.6&seed=11&ops=path,disp&zoom=3', ratio: 2 },
    { address: 'size=300x200&p=0.62&seed=20261220&ops=disp,path,disp&max-cluster', ratio: 1.5 },
    { address: 'size=1000x700&p=0.6&seed=3&ops=disp,disp,path', ratio: 1.25, shot: 'large.png' },
    { address: 'size=333x77&p=0.62&seed=4294967295&zoom=2', ratio: 1.75 },
];

for (const c of kPictures) {
    test(`the single file draws ${c.address} as render does at ratio ${c.ratio}`, async () => {
        const page = await open(browser, `${singleFile}#${c.address}`, { ratio: c.ratio });
        try {
            await settled(page);
            const canvas = await expectPicture(page, c.address);
            assert.equal(canvas.width, Math.round(800 * c.ratio));
            const { record } = rules.readPageAddress(c.address);
            assert.equal(canvas.factor, record.scale);
            if (record.sizeX * record.scale <= 800) {
                assert.equal(canvas.origin.x, Math.floor((800 - record.sizeX * record.scale) / 2));
            } else {
                assert.equal(canvas.origin.x, 0);
            }
            assert.equal(await page.evaluate(() => location.hash.slice(1)), c.address);
            if (c.shot) {
                await shot(page, c.shot);
            }
            assert.deepEqual(page.errors, []);
        } finally {
            await page.context().close();
        }
    });
}

test('a lattice that does not span says "Путь не найден" as a message', async () => {
    const page = await open(browser, `${singleFile}#size=50x50&p=0.3&seed=1&ops=path`);
    try {
        assert.equal(await messageText(page), rules.texts().pathNotFound);
        assert.equal(await page.textContent('#message-box [data-title]'), 'Фельдорин');
        await page.keyboard.press('Enter');
        await page.waitForSelector('#message-box', { state: 'hidden' });
        // Nothing was found: the address keeps no op.
        assert.equal(await page.evaluate(() => location.hash.slice(1)), 'size=50x50&p=0.3&seed=1');
    } finally {
        await page.context().close();
    }
});

async function menuShown(page) {
    return page.$$eval('#context-menu > *', (entries) => entries.map((e) => ({
        id: Number(e.dataset.id ?? 0),
        text: e.textContent,
        checked: e.getAttribute('aria-checked') === 'true',
    })));
}

async function choose(page, id) {
    await page.mouse.click(400, 300, { button: 'right' });
    await page.click(`#context-menu [data-id="${id}"]`);
}

test('the menu shows the C++ MenuItems() after each command, chosen by mouse or keyboard', async () => {
    const page = await open(browser, singleFile);
    const twin = new rules.Lattice();
    try {
        const check = async (what) => {
            await settled(page);
            await page.mouse.click(400, 300, { button: 'right' });
            const expected = twin.menuItems().map((item) => ({ ...item }));
            assert.deepEqual(await menuShown(page), expected, what);
            assert.equal(await page.evaluate(() => document.activeElement.dataset.id),
                String(expected[0].id), `${what}: the first item has the focus`);
            await page.keyboard.press('Escape');
            await page.waitForSelector('#context-menu', { state: 'hidden' });
        };
        await check('at the start');
        // The parameters through the dialog: Enter accepts what it is given.
        await choose(page, 40001);
        await page.waitForSelector('#params-dialog[open]');
        assert.deepEqual(await page.$$eval('#params-dialog input', (f) => f.map((i) => i.value)),
            ['300', '300', '0.5']);
        await page.fill('#size-x', '120');
        await page.fill('#size-y', '80');
        await page.fill('#probability', '0.75');
        await page.press('#probability', 'Enter');
        await settled(page);
        const record = await page.evaluate(() => window.feldorinPage.state.record);
        twin.restore(record);
        await check('after the parameters');
        // Each command in turn, by the mouse; the twin takes the same ones.
        for (const id of [40004, 40005, 40006, 40007, 40005, 40007, 40003, 40005]) {
            await choose(page, id);
            twin.command(id);
            if (id === 40003) {
                // A new sample takes its seed from the clock: the twin takes the page's.
                await settled(page);
                twin.restore(await page.evaluate(() => window.feldorinPage.state.record));
            }
            await check(`after command ${id}`);
        }
        // The keyboard: the menu key opens it, the arrows move, Enter chooses.
        await page.keyboard.press('Shift+F10');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('Enter');
        twin.command(twin.menuItems()[2].id);
        await check('after a command by the keyboard');
        // The picture is the twin's.
        const canvas = await canvasPixels(page);
        const picture = twin.picture();
        const png = { width: twin.pictureX(), height: twin.pictureY(), rgb: Buffer.alloc(picture.length / 4 * 3) };
        for (let k = 0; k < picture.length / 4; ++k) {
            png.rgb.set(picture.subarray(4 * k, 4 * k + 3), 3 * k);
        }
        assert.equal(pictureFaults(canvas, png).faults, 0);
        await page.mouse.click(470, 60, { button: 'right' });
        await shot(page, 'menu.png');
        await page.keyboard.press('Escape');
    } finally {
        twin.delete();
        await page.context().close();
    }
});

test('the parameters dialog refuses as the window does and focuses the field at fault', async () => {
    const page = await open(browser, `${singleFile}#size=60x60&p=0.5&seed=2`);
    try {
        await settled(page);
        const before = await page.evaluate(() => location.hash);
        await choose(page, 40001);
        await page.waitForSelector('#params-dialog[open]');
        const fields = { probability: '#probability', sizeX: '#size-x', sizeY: '#size-y' };
        const cases = [
            ['0,5', '60', '60'], ['abc', '60', '60'], ['1.5', '60', '60'], ['-0.1', '60', '60'],
            ['inf', '60', '60'], ['0.5', '49', '60'], ['0.5', '-1', '60'], ['0.5', '1000000000', '60'],
            ['0.5', '60', '4294967296'], ['0.5', '60', ''], ['0.5', '6 0', '60'],
        ];
        for (const [p, x, y] of cases) {
            await page.fill('#probability', p);
            await page.fill('#size-x', x);
            await page.fill('#size-y', y);
            await page.click('#params-dialog [type=submit]');
            const check = rules.checkParams(p, x, y);
            assert.equal(check.accepted, false, `${p} ${x} ${y}`);
            assert.equal(await messageText(page), check.message, `${p} ${x} ${y}`);
            if (p === '0,5') {
                await shot(page, 'refusal.png');
            }
            await page.keyboard.press('Enter');
            await page.waitForSelector('#message-box', { state: 'hidden' });
            const focus = await page.evaluate(() => {
                const f = document.activeElement;
                return { id: `#${f.id}`, whole: f.selectionStart === 0 && f.selectionEnd === f.value.length };
            });
            assert.deepEqual(focus, { id: fields[check.failed], whole: true }, `${p} ${x} ${y}`);
        }
        // Esc cancels: the lattice and its address stay.
        await page.keyboard.press('Escape');
        await page.waitForSelector('#params-dialog', { state: 'hidden' });
        await settled(page);
        assert.equal(await page.evaluate(() => location.hash), before);
        // A lattice the heap cannot hold is refused with the window's message.
        await choose(page, 40001);
        await page.fill('#size-x', '60000');
        await page.fill('#size-y', '60000');
        await page.press('#size-y', 'Enter');
        assert.equal(await messageText(page), 'Недостаточно памяти для решетки 60000 × 60000.');
        await page.keyboard.press('Enter');
        await settled(page);
        assert.equal(await page.evaluate(() => location.hash), before);
    } finally {
        await page.context().close();
    }
});

test('a link reopened draws the same picture, and Ctrl+Shift+C copies it beside the render line', async () => {
    const page = await open(browser, `${singleFile}#size=200x150&p=0.65&seed=9`);
    try {
        await settled(page);
        for (const id of [40005, 40007, 40006, 40004]) {
            await choose(page, id);
            await settled(page);
        }
        await page.keyboard.press('Control+=');
        await page.keyboard.press('Control+=');
        await settled(page);
        const href = await page.evaluate(() => location.href);
        assert.match(href, /#size=200x150&p=0.65&seed=9&ops=path,disp,path&max-cluster&zoom=3$/);
        const first = await canvasPixels(page);
        await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
        await page.keyboard.press('Control+Shift+C');
        const line = 'feldorin-cli render --size 200x150 --p 0.65 --seed 9 --ops path,disp,path ' +
            '--max-cluster --scale 3 -o picture.png';
        await page.waitForFunction((text) => navigator.clipboard.readText().then((t) => t === text),
            `${href}\n${line}`);

        // Ctrl+S: the picture at the present factor, render's at that scale, with the window's
        // text fields.
        const [download] = await Promise.all([page.waitForEvent('download'),
            page.keyboard.press('Control+S')]);
        assert.equal(download.suggestedFilename(), 'feldorin.png');
        const saved = readPng(readFileSync(await download.path()));
        const render = renderRgb(cli, line.split(' ').slice(2, -2), scratch);
        assert.deepEqual([saved.width, saved.height], [600, 450]);
        assert.ok(saved.opaque && saved.rgb.equals(render.rgb), 'the saved picture differs');
        const record = await page.evaluate(() => window.feldorinPage.record);
        assert.deepEqual(saved.text, Object.fromEntries(rules.textFields(record)));
        assert.equal(saved.text.Software, 'Фельдорин');
        const again = await open(browser, href);
        try {
            await settled(again);
            const second = await canvasPixels(again);
            assert.equal(second.factor, first.factor);
            assert.ok(second.bytes.equals(first.bytes), 'the reopened picture differs');
        } finally {
            await again.context().close();
        }

        // With the path hidden after a displacement, the line would draw that path too: the
        // window's warning says so.
        await choose(page, 40005);
        await settled(page);
        await page.keyboard.press('Control+Shift+C');
        assert.match(await messageText(page), /^Команда скопирована, но картину повторит не точно/);
        await page.keyboard.press('Enter');
    } finally {
        await page.context().close();
    }
});

test('Esc during a long call ends the worker and rebuilds the state before it', async () => {
    const page = await open(browser, `${singleFile}#size=300x200&p=0.62&seed=20261220&ops=path`);
    try {
        await settled(page);
        const before = await canvasPixels(page);
        const address = await page.evaluate(() => location.hash);
        // A lattice of 81 million cells takes the worker seconds, even on a fast machine, so the
        // Esc is sure to come while it works.
        await choose(page, 40001);
        await page.fill('#size-x', '9000');
        await page.fill('#size-y', '9000');
        await page.press('#size-y', 'Enter');
        await page.waitForSelector('body.busy');
        await page.keyboard.press('Escape');
        await settled(page);
        assert.equal(await page.evaluate(() => location.hash), address);
        const after = await canvasPixels(page);
        assert.ok(after.bytes.equals(before.bytes), 'the picture after Esc differs');
        // The rebuilt worker takes commands: the path goes off as in the old one.
        await choose(page, 40005);
        await settled(page);
        assert.equal(await page.evaluate(() => location.hash), '#size=300x200&p=0.62&seed=20261220');
    } finally {
        await page.context().close();
    }
});

test('F1 lists the keys and About shows the version, as the window does', async () => {
    const page = await open(browser, singleFile);
    try {
        await settled(page);
        await page.keyboard.press('F1');
        await page.waitForSelector('#keys-box[open]');
        const rows = await page.$$eval('#keys-box tr', (r) => r.map((row) => [...row.cells].map((c) => c.textContent)));
        assert.deepEqual(rows, rules.texts().keyHelp.map((line) => [line.keys, line.action]));
        assert.equal(await page.textContent('#keys-box [data-title]'), 'Клавиши');
        await page.keyboard.press('Escape');
        // Without a lattice the picture's keys do nothing, and the browser's own (a reload) neither.
        await page.evaluate(() => { window.notReloaded = true; });
        await page.keyboard.press('Control+R');
        await page.keyboard.press('Control+S');
        await settled(page);
        assert.equal(await page.evaluate(() => window.notReloaded), true);
        assert.equal(await page.$('dialog[open]'), null);
        await choose(page, 40002);
        await page.waitForSelector('#about-box[open]');
        assert.equal(await page.textContent('#about-box [data-text]'), `Фельдорин\nВерсия ${rules.texts().version}`);
    } finally {
        await page.context().close();
    }
});

test('served, the page is cross-origin isolated and draws as the single file does', async () => {
    const server = await serve();
    try {
        const address = 'size=240x160&p=0.6&seed=11&ops=path,disp&zoom=3';
        const page = await open(browser, `${server.url}#${address}`);
        try {
            assert.equal(await page.evaluate(() => crossOriginIsolated), true);
            await settled(page);
            await expectPicture(page, address);
        } finally {
            await page.context().close();
        }
    } finally {
        server.stop();
    }
});

test('Ctrl+R asks for a seed, refuses as the window does, and draws the lattice from it', async () => {
    const page = await open(browser, `${singleFile}#size=240x160&p=0.6&seed=11&ops=path`);
    try {
        await settled(page);
        await page.keyboard.press('Control+R');
        await page.waitForSelector('#seed-dialog[open]');
        assert.equal(await page.inputValue('#seed'), '11');
        for (const text of ['abc', '-1', '4294967296', '']) {
            await page.fill('#seed', text);
            await page.press('#seed', 'Enter');
            assert.equal(await messageText(page), rules.texts().seedMessage, text);
            await page.keyboard.press('Enter');
            await page.waitForSelector('#message-box', { state: 'hidden' });
            assert.equal(await page.evaluate(() => document.activeElement.id), 'seed');
        }
        await page.fill('#seed', ' 12 ');
        await page.press('#seed', 'Enter');
        await settled(page);
        // A new lattice: the path goes, as in the window.
        assert.equal(await page.evaluate(() => location.hash.slice(1)), 'size=240x160&p=0.6&seed=12');
        await expectPicture(page, 'size=240x160&p=0.6&seed=12');
    } finally {
        await page.context().close();
    }
});

test('the zoom keys, the wheel, the arrows and the drag move the view as ZoomView does', async () => {
    const page = await open(browser, `${singleFile}#size=300x200&p=0.6&seed=4`);
    const twin = new rules.ZoomView();
    try {
        await settled(page);
        twin.setWindow(800, 600);
        twin.setPicture(300, 200);
        const step = (steps) => twin.zoomAtCentre(rules.stepZoomFactor(twin.factor(), steps));
        const moves = [
            ['Control+=', () => step(1)], ['Control+Equal', () => step(1)],
            ['Control+Shift+Equal', () => step(1)], ['ArrowRight', () => twin.panTenth(1, 0)],
            ['ArrowDown', () => twin.panTenth(0, 1)], ['Control+-', () => step(-1)],
            ['f', () => twin.zoomToFit()], ['ArrowLeft', () => twin.panTenth(-1, 0)],
            ['Control+0', () => twin.zoomAtCentre(1)], ['ArrowUp', () => twin.panTenth(0, -1)],
        ];
        const view = () => page.evaluate(() => ({ factor: window.feldorinPage.view.factor,
            ...window.feldorinPage.view.origin }));
        const expected = () => ({ factor: twin.factor(), x: twin.originX(), y: twin.originY() });
        for (const [key, move] of moves) {
            await page.keyboard.press(key);
            move();
            assert.deepEqual(await view(), expected(), key);
        }
        // Ctrl+wheel: a step a notch about the pointer, and the page itself is not zoomed.
        await page.mouse.move(150, 120);
        await page.keyboard.down('Control');
        await page.mouse.wheel(0, -100);
        await page.mouse.wheel(0, -100);
        await page.keyboard.up('Control');
        twin.zoomSteps(2, 150, 120);
        await page.waitForFunction((f) => window.feldorinPage.view.factor === f, twin.factor());
        assert.deepEqual(await view(), expected(), 'wheel');
        assert.equal(await page.evaluate(() => devicePixelRatio), 1);
        // The left button dragged.
        await page.mouse.move(400, 300);
        await page.mouse.down();
        await page.mouse.move(350, 280, { steps: 4 });
        await page.mouse.up();
        twin.pan(-50, -20);
        assert.deepEqual(await view(), expected(), 'drag');
        assert.match(await page.evaluate(() => location.hash), new RegExp(`&zoom=${twin.factor()}$`));
        await expectPicture(page, `size=300x200&p=0.6&seed=4&zoom=${twin.factor()}`);
        // A new sample of the same size keeps the view; a smaller page places it again.
        await choose(page, 40003);
        await settled(page);
        twin.setPicture(300, 200);
        assert.deepEqual(await view(), expected(), 'a new sample');
        await page.setViewportSize({ width: 500, height: 420 });
        await page.waitForFunction(() => document.getElementById('lattice').width === 500);
        twin.setWindow(500, 420);
        assert.deepEqual(await view(), expected(), 'a smaller page');
    } finally {
        twin.delete();
        await page.context().close();
    }
});

test('an address typed in draws its picture, and one that cannot be read or held is refused', async () => {
    const page = await open(browser, `${singleFile}#size=240x160&p=0.6&seed=11&zoom=2`);
    try {
        await settled(page);
        const address = 'size=300x200&p=0.62&seed=20261220&ops=path&max-cluster';
        await page.evaluate((a) => { location.hash = a; }, address);
        // Its zoom is its own, 1 when it names none.
        await page.waitForFunction((a) => location.hash === `#${a}`, address);
        await settled(page);
        await expectPicture(page, address);
        for (const [typed, message] of [
            ['size=300x200&p=2&seed=1', rules.readPageAddress('size=300x200&p=2&seed=1').message],
            ['size=300x200&p=0.5&seed=1&zoom=5', rules.texts().addressMessage],
            ['size=60000x60000&p=0.5&seed=1&zoom=4', 'Недостаточно памяти для решетки 60000 × 60000.'],
        ]) {
            await page.evaluate((a) => { location.hash = a; }, typed);
            assert.equal(await messageText(page), message, typed);
            await page.keyboard.press('Enter');
            await page.waitForSelector('#message-box', { state: 'hidden' });
            await settled(page);
            // The picture on show stays, and the address says it again.
            assert.equal(await page.evaluate(() => location.hash), `#${address}`, typed);
        }
        await expectPicture(page, address);
    } finally {
        await page.context().close();
    }
});
