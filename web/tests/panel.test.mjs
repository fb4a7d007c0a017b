// SPDX-License-Identifier: GPL-3.0-or-later
// The page's panel (F2) in headless Chromium: its P draws the same seed's lattice as
// feldorin-cli dump and render do, the calm colouring is render's --colours calm and travels in
// the address, the figures are those of the dump worked out here, the replay ends on render's
// picture, and the panel's texts are the window's. Run by scripts/web test.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
    canvasPixels, launch, module, nativeCli, open, pictureFaults, renderLineArgs, renderRgb,
    scratchDir, settled, singleFile,
} from './browser.mjs';

const cli = nativeCli();
const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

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

function dump(address) {
    const args = renderArgs(address).filter((word) => word !== '--colours' && word !== 'calm');
    return JSON.parse(execFileSync(cli, ['dump', ...args], { maxBuffer: 1 << 28 }).toString('utf8'));
}

async function expectPicture(page, address) {
    const { faults, seen, first } = pictureFaults(await canvasPixels(page), renderRgb(cli, renderArgs(address), scratch));
    assert.ok(seen > 0, 'the picture is in sight');
    assert.equal(faults, 0, `${address}: ${faults} of ${seen} device pixels differ: ${first.join(', ')}`);
}

// The page at `address` with its panel open and its figures in.
async function withPanel(address, options) {
    const page = await open(browser, `${singleFile}#${address}`, options);
    await settled(page);
    await page.keyboard.press('F2');
    await page.waitForSelector('#panel-figures tr');
    return page;
}

async function hash(page) {
    return page.evaluate(() => location.hash.slice(1));
}

async function figures(page) {
    return page.$$eval('#panel-figures tr', (rows) => rows.map((row) => [...row.cells].map((c) => c.textContent)));
}

// Waits for the address to name `address` and the figures to be its state's.
async function drawn(page, address) {
    await page.waitForFunction((a) => location.hash === `#${a}`, address);
    await settled(page);
    const p = rules.formatProbability(rules.readPageAddress(address).record.probability);
    await page.waitForFunction((text) => [...document.querySelectorAll('#panel-figures tr')]
        .some((row) => row.cells[0].textContent === 'P' && row.cells[1].textContent === text), p);
}

// The figures of a dumped state, worked out here from its grids as the window's panel defines
// them: the largest cluster's cells and whether it has a cell on both side edges, the last path's
// length, and the last displacement's displaced cells and the defending ones no defending path
// joins to the outlet edge.
function expectedFigures(d, { path, displacement }) {
    const { x: X, y: Y, labels } = d;
    const largest = d.maxLabel === 0 ? 0 : labels.filter((v) => v === d.maxLabel).length;
    const onEdge = (x) => labels.slice(x * Y, (x + 1) * Y).includes(d.maxLabel);
    const lines = [
        ['X × Y', `${X} × ${Y}`], ['P', rules.formatProbability(d.p)], ['Зерно', String(d.seed)],
        ['Кластеров', String(d.colours.length)], ['Клеток в наибольшем', String(largest)],
        ['Доля наибольшего', `${(100 * largest / (X * Y)).toFixed(2)} %`],
        ['Соединяет левый и правый края', d.maxLabel !== 0 && onEdge(0) && onEdge(X - 1) ? 'да' : 'нет'],
    ];
    const last = (kind) => d.ops.filter((op) => op.op === kind && op.spans).at(-1);
    if (path) {
        lines.push(['Длина пути', String(last('path').path.length)]);
    }
    if (displacement) {
        const grid = last('disp').grid;
        const reached = new Uint8Array(grid.length);
        const queue = [];
        for (let at = (X - 1) * Y; at < X * Y; ++at) {
            if (grid[at] === 1) {
                reached[at] = 1;
                queue.push(at);
            }
        }
        for (let head = 0; head < queue.length; ++head) {
            const at = queue[head];
            const y = at % Y;
            for (const next of [at + Y, at - Y, y + 1 < Y ? at + 1 : -1, y > 0 ? at - 1 : -1]) {
                if (next >= 0 && next < grid.length && grid[next] === 1 && !reached[next]) {
                    reached[next] = 1;
                    queue.push(next);
                }
            }
        }
        const displaced = grid.filter((v) => v === 2).length;
        const cutOff = grid.filter((v, at) => v === 1 && !reached[at]).length;
        lines.push(['Вытеснено клеток', String(displaced)], ['Отрезано от выхода', String(cutOff)]);
    }
    return lines;
}

test('P on the slider or in the field draws the same seed\'s lattice as dump and render do', async () => {
    const page = await withPanel('size=200x150&p=0.6&seed=9&ops=path');
    try {
        assert.equal(await page.evaluate(() => document.activeElement.id), 'panel-slider');
        assert.equal(await page.inputValue('#panel-p'), '0.6');
        // Dragged: the slider's value and an input event for it.
        const slide = (value) => page.$eval('#panel-slider', (s, v) => {
            s.value = String(v);
            s.dispatchEvent(new Event('input', { bubbles: true }));
        }, value);
        for (const [value, p] of [[450, '0.45'], [650, '0.65'], [593, '0.593']]) {
            await slide(value);
            const address = `size=200x150&p=${p}&seed=9`;
            await drawn(page, address);
            await expectPicture(page, address);
            assert.deepEqual(await figures(page), expectedFigures(dump(address), {}), p);
            assert.equal(await page.inputValue('#panel-p'), p);
        }
        // The keys of a focused slider step it; they move neither the picture nor the view.
        const view = await page.evaluate(() => window.feldorinPage.view.origin);
        await page.focus('#panel-slider');
        await page.keyboard.press('ArrowRight');
        await drawn(page, 'size=200x150&p=0.594&seed=9');
        assert.deepEqual(await page.evaluate(() => window.feldorinPage.view.origin), view);
        // Positions faster than the worker: only the latest is drawn at the end.
        await page.$eval('#panel-slider', (s) => {
            for (const v of [100, 200, 300, 700]) {
                s.value = String(v);
                s.dispatchEvent(new Event('input', { bubbles: true }));
            }
        });
        await drawn(page, 'size=200x150&p=0.7&seed=9');
        await expectPicture(page, 'size=200x150&p=0.7&seed=9');

        // The field, checked as the window's is.
        for (const text of ['0,5', '1.5', 'abc']) {
            await page.fill('#panel-p', text);
            await page.press('#panel-p', 'Enter');
            await page.waitForSelector('#message-box[open]');
            assert.equal(await page.textContent('#message-box [data-text]'), rules.checkProbability(text).message);
            await page.keyboard.press('Enter');
            await page.waitForSelector('#message-box', { state: 'hidden' });
            assert.equal(await page.evaluate(() => document.activeElement.id), 'panel-p', text);
        }
        await page.fill('#panel-p', '0.5927');
        await page.press('#panel-p', 'Enter');
        await drawn(page, 'size=200x150&p=0.5927&seed=9');
        await expectPicture(page, 'size=200x150&p=0.5927&seed=9');
        assert.equal(await page.inputValue('#panel-slider'), '593');
        assert.deepEqual(page.errors, []);
    } finally {
        await page.context().close();
    }
});

test('the figures are those of the dump, and follow the path hidden and a new lattice', async () => {
    const address = 'size=90x60&p=0.62&seed=20261221&ops=disp,path';
    const page = await withPanel(address);
    try {
        const d = dump(address);
        assert.deepEqual(await figures(page), expectedFigures(d, { path: true, displacement: true }));
        // "Путь" hides the path: its line goes.
        await page.mouse.click(100, 100, { button: 'right' });
        await page.click('#context-menu [data-id="40005"]');
        await page.waitForFunction(() => document.querySelectorAll('#panel-figures tr').length === 9);
        assert.deepEqual(await figures(page), expectedFigures(d, { displacement: true }));
        // Closed, the panel is not kept up to date; opened again, it is.
        await page.keyboard.press('F2');
        assert.equal(await page.isVisible('#panel'), false);
        await page.keyboard.press('Control+R');
        await page.fill('#seed', '77');
        await page.press('#seed', 'Enter');
        await settled(page);
        await page.keyboard.press('F2');
        await page.waitForFunction(() => document.querySelectorAll('#panel-figures tr').length === 7);
        assert.deepEqual(await figures(page), expectedFigures(dump('size=90x60&p=0.62&seed=77'), {}));
    } finally {
        await page.context().close();
    }
});

test('the calm colouring is render\'s --colours calm, and a link with it reopens it', async () => {
    const address = 'size=240x160&p=0.6&seed=11&ops=path,disp&zoom=2';
    const page = await withPanel(address);
    try {
        await page.selectOption('#panel-colouring', '1');
        const calm = 'size=240x160&p=0.6&seed=11&ops=path,disp&colours=calm&zoom=2';
        await page.waitForFunction((a) => location.hash === `#${a}`, calm);
        await settled(page);
        await expectPicture(page, calm);
        assert.ok(renderArgs(calm).join(' ').includes('--colours calm'));
        // The legend's swatches are the colours render gives a path cell, a displaced cell and a
        // cell of the largest cluster on neither; its calm scale is numbered 1, √N and N.
        const d = dump(calm);
        const png = renderRgb(cli, renderArgs(calm), scratch);
        const path = d.ops.filter((op) => op.op === 'path').at(-1).path;
        const grid = d.ops.filter((op) => op.op === 'disp').at(-1).grid;
        const onPath = new Set(path.map(([x, y]) => x * d.y + y));
        const colourAt = (at) => {
            const k = 3 * ((at % d.y) * d.x + Math.floor(at / d.y));
            return `rgb(${png.rgb[k]}, ${png.rgb[k + 1]}, ${png.rgb[k + 2]})`;
        };
        const largest = d.labels.findIndex((v, at) => v === d.maxLabel && grid[at] !== 2 && !onPath.has(at));
        const swatches = await page.$$eval('#panel-legend .swatch', (all) => all.map((s) => getComputedStyle(s).backgroundColor));
        assert.deepEqual(swatches, [colourAt(path[0][0] * d.y + path[0][1]), colourAt(grid.findIndex((v, at) => v === 2 && !onPath.has(at))),
            'rgb(0, 150, 0)', colourAt(largest)]);
        assert.equal(await page.isVisible('#panel-legend-calm'), true);
        assert.deepEqual(await page.$$eval('#panel-legend .scale-numbers span', (all) => all.map((s) => s.textContent)),
            ['1', '196', '38400']);
        await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
        await page.keyboard.press('Control+Shift+C');
        const href = await page.evaluate(() => location.href);
        const line = 'feldorin-cli render --size 240x160 --p 0.6 --seed 11 --ops path,disp ' +
            '--colours calm --scale 2 -o picture.png';
        await page.waitForFunction((text) => navigator.clipboard.readText().then((t) => t === text),
            `${href}\n${line}`);
        const first = await canvasPixels(page);
        const again = await withPanel(calm);
        try {
            const second = await canvasPixels(again);
            assert.ok(second.bytes.equals(first.bytes), 'the reopened picture differs');
            assert.equal(await again.inputValue('#panel-colouring'), '1');
        } finally {
            await again.context().close();
        }
        // A new P keeps the colouring; the program's colours come back.
        await page.fill('#panel-p', '0.65');
        await page.press('#panel-p', 'Enter');
        await drawn(page, 'size=240x160&p=0.65&seed=11&colours=calm&zoom=2');
        await expectPicture(page, 'size=240x160&p=0.65&seed=11&colours=calm&zoom=2');
        await page.selectOption('#panel-colouring', '0');
        await page.waitForFunction(() => location.hash === '#size=240x160&p=0.65&seed=11&zoom=2');
        await settled(page);
        await expectPicture(page, 'size=240x160&p=0.65&seed=11&zoom=2');
    } finally {
        await page.context().close();
    }
});

// The frame on show in the panel's view, against render's picture at the view's scale (each
// cell a square of whole device pixels, centred, every cell shown when the lattice fits).
const kBlack = Buffer.from([0, 0, 0]);

async function expectLastFrame(page, address) {
    const png = renderRgb(cli, renderArgs(address), scratch);
    const view = await page.$eval('#panel-view', (c) => {
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let text = '';
        for (let at = 0; at < data.length; at += 0x8000) {
            text += String.fromCharCode(...data.subarray(at, at + 0x8000));
        }
        return { side: c.width, height: c.height, cssSide: c.clientWidth, cssHeight: c.clientHeight, bytes: btoa(text) };
    });
    view.bytes = Buffer.from(view.bytes, 'base64');
    // A square of the view's device pixels, shown one for one.
    assert.deepEqual([view.height, view.cssSide, view.cssHeight], [view.side, view.side, view.side]);
    const cell = Math.floor(view.side / Math.max(png.width, png.height));
    assert.ok(cell >= 1, 'the lattice fits the view');
    const left = Math.floor((view.side - png.width * cell) / 2);
    const top = Math.floor((view.side - png.height * cell) / 2);
    let faults = 0;
    for (let y = 0; y < view.side; ++y) {
        for (let x = 0; x < view.side; ++x) {
            const cx = Math.floor((x - left) / cell);
            const cy = Math.floor((y - top) / cell);
            const inside = x >= left && y >= top && cx < png.width && cy < png.height;
            const at = 4 * (y * view.side + x);
            const want = inside ? png.rgb.subarray(3 * (cy * png.width + cx), 3 * (cy * png.width + cx) + 3) : kBlack;
            faults += view.bytes.subarray(at, at + 3).equals(want) ? 0 : 1;
        }
    }
    assert.equal(faults, 0, `${faults} pixels of the view differ from render's picture`);
}

async function frameLabel(page) {
    return page.textContent('#panel-frame-label');
}

// Plays to the end and waits for it: "Кадр N из N".
async function playToTheEnd(page) {
    await page.click('#panel-play');
    await page.waitForFunction(() => {
        const m = document.getElementById('panel-frame-label').textContent.match(/^Кадр (\d+) из (\d+)$/);
        return m && m[1] === m[2] && !window.feldorinPage.panel.playing;
    }, null, { timeout: 30000 });
}

// The path's wave's fronts from the inlet (the path's last cell) over the largest cluster, up to
// the first that touches the right edge.
function waveFronts(d, path) {
    const { x: X, y: Y, labels } = d;
    const [ix, iy] = path.at(-1);
    const distance = new Int32Array(X * Y).fill(-1);
    distance[ix * Y + iy] = 0;
    const queue = [ix * Y + iy];
    for (let head = 0; head < queue.length; ++head) {
        const at = queue[head];
        if (Math.floor(at / Y) === X - 1) {
            return distance[at] + 1;
        }
        const y = at % Y;
        for (const next of [at + Y, at - Y, y + 1 < Y ? at + 1 : -1, y > 0 ? at - 1 : -1]) {
            if (next >= 0 && next < X * Y && labels[next] === d.maxLabel && distance[next] < 0) {
                distance[next] = distance[at] + 1;
                queue.push(next);
            }
        }
    }
    throw new Error('the wave never reached the right edge');
}

test('the replays step, rewind and play to the end on render\'s picture, in either colouring', async () => {
    const address = 'size=120x80&p=0.62&seed=5&ops=path,disp';
    const page = await withPanel(address);
    try {
        const d = dump(address);
        const displaced = d.ops[1].grid.filter((v) => v === 2).length;
        assert.equal(await frameLabel(page), 'Кадры покажут «Пуск», «Шаг» и «В начало».');
        await page.click('#panel-step');
        await page.waitForFunction((n) => document.getElementById('panel-frame-label').textContent === `Кадр 2 из ${n}`,
            displaced + 1);
        await page.click('#panel-rewind');
        await page.waitForFunction((n) => document.getElementById('panel-frame-label').textContent === `Кадр 1 из ${n}`,
            displaced + 1);
        // While it plays, the page takes commands: a zoom key, and its replay goes on.
        await page.click('#panel-play');
        await page.focus('#lattice');
        await page.keyboard.press('Control+=');
        await page.waitForFunction(() => location.hash.endsWith('&zoom=2'));
        await page.click('#panel-pause');
        await playToTheEnd(page);
        assert.equal(await frameLabel(page), `Кадр ${displaced + 1} из ${displaced + 1}`);
        await expectLastFrame(page, address);

        // The path's wave: one frame a front and the last, ending on the picture too.
        await page.selectOption('#panel-replay-kind', '1');
        assert.equal(await frameLabel(page), 'Кадры покажут «Пуск», «Шаг» и «В начало».');
        await playToTheEnd(page);
        const fronts = waveFronts(d, d.ops[0].path);
        assert.equal(await frameLabel(page), `Кадр ${fronts + 1} из ${fronts + 1}`);
        await expectLastFrame(page, address);

        // Calm colours at the last frame: the frame follows, and is render's calm picture.
        const calm = 'size=120x80&p=0.62&seed=5&ops=path,disp&colours=calm';
        const program = renderRgb(cli, renderArgs(address), scratch);
        const calmPng = renderRgb(cli, renderArgs(calm), scratch);
        let cell = 0;
        while (program.rgb.subarray(3 * cell, 3 * cell + 3).equals(calmPng.rgb.subarray(3 * cell, 3 * cell + 3))) {
            ++cell;
        }
        const want = [...calmPng.rgb.subarray(3 * cell, 3 * cell + 3)];
        await page.selectOption('#panel-colouring', '1');
        // 2 device pixels a cell, the frame at (30, 70) in the view.
        await page.waitForFunction(([x, y, rgb]) => {
            const pixel = document.getElementById('panel-view').getContext('2d').getImageData(x, y, 1, 1).data;
            return rgb.every((v, k) => pixel[k] === v);
        }, [30 + 2 * (cell % 120), 70 + 2 * Math.floor(cell / 120), want]);
        await settled(page);
        await expectLastFrame(page, calm);
        await playToTheEnd(page);
        await expectLastFrame(page, calm);

        // Without the path the wave has nothing to replay, and a new lattice ends the replay.
        await page.mouse.click(100, 100, { button: 'right' });
        await page.click('#context-menu [data-id="40005"]');
        await page.waitForFunction(() => document.getElementById('panel-frame-label').textContent === 'Путь не показан.');
        assert.equal(await page.isDisabled('#panel-play'), true);
        await page.selectOption('#panel-replay-kind', '0');
        await page.fill('#panel-p', '0.7');
        await page.press('#panel-p', 'Enter');
        await page.waitForFunction(() => document.getElementById('panel-frame-label').textContent === 'Вытеснения ещё не было.');
        assert.deepEqual(page.errors, []);
    } finally {
        await page.context().close();
    }
});

test('Esc while a replay is being made stops it and leaves the state as it was', async () => {
    const address = 'size=1000x700&p=0.6&seed=3&ops=disp,disp,path';
    const page = await withPanel(address);
    try {
        const before = await canvasPixels(page);
        // Esc in the same task as the first frame's call: the worker cannot have answered yet.
        await page.evaluate(() => {
            window.feldorinPage.panel.step();
            document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
        });
        await page.waitForFunction(() => document.getElementById('panel-frame-label').textContent ===
            'Подготовка кадров прервана.');
        await settled(page);
        assert.equal(await hash(page), address);
        assert.ok((await canvasPixels(page)).bytes.equals(before.bytes), 'the picture after Esc differs');
        // The rebuilt worker makes it when asked again.
        const displaced = dump(address).ops.filter((op) => op.op === 'disp' && op.spans).at(-1)
            .grid.filter((v) => v === 2).length;
        await page.click('#panel-step');
        await page.waitForFunction((n) => document.getElementById('panel-frame-label').textContent === `Кадр 2 из ${n}`,
            displaced + 1);
        assert.deepEqual(page.errors, []);
    } finally {
        await page.context().close();
    }
});

test('the panel is reached by the keyboard, stays on a small screen, and "Кривая..." asks for the plot', async () => {
    const page = await withPanel('size=300x200&p=0.65&seed=4&ops=disp', { width: 480, height: 360 });
    try {
        const box = await page.$eval('#panel', (p) => {
            const r = p.getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, scrolls: p.scrollHeight > p.clientHeight };
        });
        assert.ok(box.left >= 0 && box.top >= 0 && box.right <= 480 && box.bottom <= 360, JSON.stringify(box));
        assert.ok(box.scrolls, 'what does not fit scrolls');
        // Tab goes through every control in order.
        const order = [];
        for (let k = 0; k < 10; ++k) {
            order.push(await page.evaluate(() => document.activeElement.id));
            await page.keyboard.press('Tab');
        }
        assert.deepEqual(order, ['panel-slider', 'panel-p', 'panel-colouring', 'panel-replay-kind',
            'panel-play', 'panel-pause', 'panel-step', 'panel-rewind', 'panel-speed', 'panel-curve']);
        // Space on a button: a step of the replay, scrolled into sight.
        await page.focus('#panel-step');
        await page.keyboard.press('Space');
        await page.waitForFunction(() => document.getElementById('panel-frame-label').textContent.startsWith('Кадр 2 из '));
        // F2 from within the panel closes it and gives the picture the focus again.
        await page.keyboard.press('F2');
        assert.equal(await page.isVisible('#panel'), false);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'lattice');
        // "Кривая..." sends the event the curve plot answers, once a press.
        await page.keyboard.press('F2');
        await page.evaluate(() => document.addEventListener('feldorin:curve', () => { window.curveAsked = (window.curveAsked ?? 0) + 1; }));
        await page.focus('#panel-curve');
        await page.keyboard.press('Enter');
        assert.equal(await page.evaluate(() => window.curveAsked), 1);
    } finally {
        await page.context().close();
    }
});

test('the panel\'s texts are the window\'s', () => {
    const window = read('shell/lattice_panel.cpp');
    const literals = new Set([...window.matchAll(/QStringLiteral\("((?:[^"\\]|\\.)*)"\)/g)].map((m) => m[1]));
    const panel = read('web/page/panel.js');
    const texts = panel.match(/const kTexts = \{([\s\S]*?)\n\};/)[1];
    const shown = [...texts.matchAll(/: '([^']*)'/g)].map((m) => m[1]);
    assert.ok(shown.includes('Пуск') && shown.includes('Вытеснения ещё не было.'));
    for (const text of shown) {
        assert.ok(literals.has(text), `"${text}" is not the window's`);
    }
    assert.ok(literals.has('Кадр %1 из %2'));
    const legend = new Set([...read('shell/colour_legend.cpp').matchAll(/QStringLiteral\("((?:[^"\\]|\\.)*)"\)/g)].map((m) => m[1]));
    const legendTexts = panel.match(/const kLegendTexts = \{([\s\S]*?)\n\};/)[1];
    for (const [, text] of legendTexts.matchAll(/: '([^']*)'/g)) {
        assert.ok(legend.has(text), `"${text}" is not the window's legend's`);
    }
    assert.ok(panel.includes('`Кадр ${frame + 1} из ${frames}`'));
});

function read(path) {
    return readFileSync(join(root, path), 'utf8');
}
