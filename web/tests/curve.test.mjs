// SPDX-License-Identifier: GPL-3.0-or-later
// The curve dialog: the module's pass in node and the page's plot and CSV in headless Chromium
// against feldorin-cli curve for the same sizes, samples, P and seed; its fields refused as the
// window refuses them; a cancel that puts the plot back while the lattice stays usable; the plot
// saved as PNG; the page served. Run by scripts/web test.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { readPng } from './png.mjs';
import { launch, module, nativeCli, open, serve, settled, shot, singleFile } from './browser.mjs';

const cli = nativeCli();

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const source = (path) => readFileSync(join(root, path), 'utf8');

let browser;
let rules;

before(async () => {
    browser = await launch();
    rules = await module();
});

after(async () => {
    await browser?.close();
});

// The first thirteen fields of a line: the columns the window's plot reads and saves.
const first13 = (line) => line.split(',').slice(0, 13).join(',');

// feldorin-cli curve's CSV of one size, cut to those columns.
function toolTable(x, y, p, samples, seed) {
    const out = execFileSync(cli, ['curve', '--size', `${x}x${y}`, '--p', p, '--samples',
        String(samples), '--seed', String(seed), '--format', 'csv'], { encoding: 'utf8' });
    return out.trimEnd().split('\n').map(first13);
}

// The window's saved table of these sizes: the size before each of the tool's rows.
function toolSavedCsv(sizes, p, samples, seed) {
    let header = '';
    let rows = '';
    for (const [x, y] of sizes) {
        const [head, ...lines] = toolTable(x, y, p, samples, seed);
        header = `size,${head}\n`;
        rows += lines.map((line) => `${x}x${y},${line}\n`).join('');
    }
    return header + rows;
}

// The wasm pass cell for cell as the tool's: blocks of samples cut short and whole, oblong sizes
// either way, P repeated and out of order, P at 0 and 1.
test('the module traces each size as feldorin-cli curve does, to the last digit', () => {
    const cases = [
        { x: 16, y: 16, p: '0.55:0.65:0.01', samples: 20, seed: 1 },
        { x: 40, y: 9, p: '0.7,0.5,0.7,0.6', samples: 33, seed: 4294967295 },
        { x: 7, y: 50, p: '0,0.3,1', samples: 16, seed: 20261221 },
        { x: 2, y: 2, p: '0.5', samples: 3, seed: 0 },
    ];
    for (const c of cases) {
        const check = rules.checkCurveFields(`${c.x}x${c.y}`, String(c.samples), c.p, String(c.seed));
        assert.equal(check.accepted, true, check.message);
        let done = 0;
        const answer = rules.traceCurveTable(c.x, c.y, check.run.probabilities, c.samples, c.seed,
            (n) => { done = n; });
        assert.equal(answer.table, `${toolTable(c.x, c.y, c.p, c.samples, c.seed).join('\n')}\n`,
            JSON.stringify(c));
        assert.equal(done, c.samples);
    }
});

// A C++ source's string literals, the adjacent ones joined as the compiler joins them.
function literals(path) {
    const text = source(path).replace(/"\s*\n\s*"/g, '');
    return [...text.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
}

test('the dialog\'s texts, prefill and status lines are the window\'s', () => {
    const window = literals('shell/curve_plot_dlg.cpp');
    const page = source('web/page/curve.js');
    for (const text of ['Кривая перколяции', 'Размеры (стороны или XxY)', 'Образцов на P',
        'P (от:до:шаг или список)', 'Зерно', 'Построить', 'Отмена', 'Сохранить PNG...',
        'Сохранить CSV...', 'Доля образцов с кластером от левого края до правого',
        'доля образцов (полосы: 95 %)', ': наибольший кластер', ': любой кластер', 'p_c ≈ 0.5927',
        '32,64,128,256', '0.55:0.65:0.002']) {
        assert.ok(window.includes(text), `shell/curve_plot_dlg.cpp no longer says "${text}"`);
        assert.ok(page.includes(text), `curve.js lacks "${text}"`);
    }
    assert.match(source('shell/curve_plot_dlg.cpp'), /kDefaultSamples = 200;/);
    assert.ok(page.includes("samples: '200'"));
    // The status lines are the window's by construction, the dialog's calls of
    // shell/rules/curve_status.h, which the module binds: here, that it gives them.
    const dialog = source('shell/curve_plot_dlg.cpp');
    for (const call of ['CurveStatusRunning(', 'CurveStatusDone(', 'CurveStatusCancelled(',
        'kCurveStatusStopped']) {
        assert.ok(dialog.includes(call), `shell/curve_plot_dlg.cpp no longer calls ${call}`);
    }
    assert.equal(rules.curveStatusRunning(1, 3, 64, 32), 'Размер 2 из 3: 64 × 32…');
    for (const [n, words] of [[1, 'размер'], [3, 'размера'], [12, 'размеров']]) {
        assert.equal(rules.curveStatusDone(n), `Готово: ${n} ${words}.`);
    }
    for (const [n, words] of [[1, 'размера'], [3, 'размеров'], [21, 'размера']]) {
        assert.equal(rules.curveStatusCancelled(0, n), `Отменено после 0 из ${n} ${words}.`);
    }
    assert.equal(rules.curveStatusStopped(), 'Остановлено.');
});

// Fills the dialog's fields, presses "Построить" and waits for the run's end.
async function build(page, fields) {
    for (const [name, text] of Object.entries(fields)) {
        await page.fill(`#curve-${name}`, text);
    }
    await page.click('#curve-dialog [data-build]');
    await page.waitForFunction(() => !window.feldorinCurve.run);
}

async function openCurve(page) {
    await page.evaluate(() => document.dispatchEvent(new CustomEvent('feldorin:curve')));
    await page.waitForSelector('#curve-dialog[open]');
}

// The plotted series as the window's: per size and kind its line, and the lower and upper edges
// of its band.
async function plotted(page) {
    return page.evaluate(() => {
        const sets = window.feldorinCurve.chart.data.datasets;
        return sets.flatMap((set, i) => (set.size ? [{
            label: set.label, line: set.data, low: sets[i - 2].data, high: sets[i - 1].data,
            fillsTo: sets[i - 1].fill,
        }] : []));
    });
}

test('the plot and its CSV are feldorin-cli curve\'s for the same fields', async () => {
    const page = await open(browser, singleFile, { width: 1000, height: 800 });
    try {
        await settled(page);
        await openCurve(page);
        const fields = { sizes: '16, 32x24', samples: '20', range: '0.55:0.65:0.05,0.5927', seed: '7' };
        await build(page, fields);
        assert.equal(await page.textContent('#curve-dialog [data-status]'), 'Готово: 2 размера.');
        const p = '0.55:0.65:0.05,0.5927';
        const sizes = [[16, 16], [32, 24]];

        const [download] = await Promise.all([page.waitForEvent('download'),
            page.click('#curve-dialog [data-save-csv]')]);
        assert.equal(download.suggestedFilename(), 'curve.csv');
        assert.equal(readFileSync(await download.path(), 'utf8'), toolSavedCsv(sizes, p, 20, 7));

        const series = await plotted(page);
        const expected = [];
        for (const [x, y] of sizes) {
            const rows = toolTable(x, y, p, 20, 7).slice(1).map((line) => line.split(',').map(Number));
            const at = (column) => rows.map((row) => ({ x: row[0], y: row[column] }));
            expected.push({ label: `${x} × ${y}: наибольший кластер`, line: at(3), low: at(4),
                high: at(5), fillsTo: '-1' });
            expected.push({ label: `${x} × ${y}: любой кластер`, line: at(6), low: at(7), high: at(8),
                fillsTo: '-1' });
        }
        assert.deepEqual(series, expected);
        const legend = await page.evaluate(() => window.feldorinCurve.chart.legend.legendItems
            .map((item) => item.text));
        assert.deepEqual(legend, [...expected.map((s) => s.label), 'p_c ≈ 0.5927']);

        // The PNG is the plot as drawn, on white.
        const [png] = await Promise.all([page.waitForEvent('download'),
            page.click('#curve-dialog [data-save-png]')]);
        assert.equal(png.suggestedFilename(), 'curve.png');
        const image = readPng(readFileSync(await png.path()));
        const canvas = await page.evaluate(() => {
            const c = window.feldorinCurve.canvas;
            return { width: c.width, height: c.height };
        });
        assert.deepEqual({ width: image.width, height: image.height }, canvas);
        assert.deepEqual([...image.rgb.subarray(0, 3)], [255, 255, 255]);
        await shot(page, 'curve.png');
    } finally {
        await page.context().close();
    }
});

// The window's refusals (its dialog's test table): the warning, then the field focused with
// its text selected, and no pass started. Typing in the fields is not the picture's keys.
test('the fields are refused as the window refuses them, before any pass runs', async () => {
    const page = await open(browser, `${singleFile}#size=60x60&p=0.6&seed=1`);
    try {
        await settled(page);
        await openCurve(page);
        const factor = await page.evaluate(() => window.feldorinPage.view.factor);
        await page.click('#curve-sizes');
        await page.keyboard.press('Control+A');
        await page.keyboard.type('Ff 32');
        assert.equal(await page.evaluate(() => window.feldorinPage.view.factor), factor);
        await page.fill('#curve-sizes', '32,64,128,256');

        const samples = 'Образцов на P: введите целое число от 1 до 1000000.';
        const cases = [
            ['sizes', '32,abc', 'Размеры: ожидались стороны через запятую, например 32,64,128 или 64x32.'],
            ['samples', '0', samples],
            ['samples', '1000000000', samples],
            ['range', '0.65:0.55:0.002', 'P: в диапазоне «0.65:0.55:0.002» начало больше конца.'],
            ['range', 'abc', 'P: «abc» — не число: ожидались значения от 0 до 1 или диапазоны ' +
                'от:до:шаг через запятую, например 0.55:0.65:0.002 или 0.5,0.6 (десятичный ' +
                'разделитель — точка).'],
            ['seed', '-1', rules.texts().seedMessage],
        ];
        const prefill = await page.evaluate(() => Object.fromEntries(
            Object.entries(window.feldorinCurve.fields).map(([k, f]) => [k, f.value])));
        for (const [field, text, message] of cases) {
            await page.fill(`#curve-${field}`, text);
            await page.click('#curve-dialog [data-build]');
            await page.waitForSelector('#message-box[open]');
            assert.equal(await page.textContent('#message-box [data-text]'), message, text);
            await page.keyboard.press('Enter');
            await page.waitForSelector('#message-box', { state: 'hidden' });
            const after = await page.evaluate(() => {
                const f = document.activeElement;
                const curve = window.feldorinCurve;
                return { id: f.id, selected: f.value.slice(f.selectionStart, f.selectionEnd),
                    passes: curve.worker !== null || curve.run !== null };
            });
            assert.deepEqual(after, { id: `curve-${field}`, selected: text, passes: false }, text);
            await page.fill(`#curve-${field}`, prefill[field]);
        }
        // Esc closes it; the picture's keys are the page's again.
        await page.keyboard.press('Escape');
        await page.waitForSelector('#curve-dialog', { state: 'hidden' });
        assert.equal(await page.evaluate(() => window.feldorinCurve.run), null);
    } finally {
        await page.context().close();
    }
});

test('Отмена ends the pass at once and puts back the plot before; the lattice works meanwhile', async () => {
    const page = await open(browser, singleFile, { width: 1000, height: 800 });
    try {
        await settled(page);
        await openCurve(page);
        await build(page, { sizes: '16', samples: '20', range: '0.5,0.6', seed: '1' });
        const before = await plotted(page);
        assert.equal(before.length, 2);

        // A pass of minutes, the bar a step a sample: a thousand samples of 2048².
        await page.fill('#curve-sizes', '2048');
        await page.fill('#curve-samples', '1000');
        await page.click('#curve-dialog [data-build]');
        await page.waitForFunction(() => document.querySelector('#curve-dialog progress').value > 0);
        assert.equal(await page.textContent('#curve-dialog [data-status]'), 'Размер 1 из 1: 2048 × 2048…');
        assert.deepEqual(await plotted(page), [], 'a run starts from an empty plot');
        const disabled = () => page.evaluate(() => Object.fromEntries(
            Object.entries(window.feldorinCurve.buttons).map(([k, b]) => [k, b.disabled])));
        assert.deepEqual(await disabled(), { build: true, cancel: false, savePng: true, saveCsv: true });

        // The lattice's worker answers while the curve's runs.
        await page.evaluate(() => {
            location.hash = '#size=80x64&p=0.6&seed=5';
        });
        await page.waitForFunction(() => window.feldorinPage.state.record?.sizeX === 80);
        await settled(page);

        await page.click('#curve-dialog [data-cancel]');
        assert.equal(await page.textContent('#curve-dialog [data-status]'), 'Отменено после 0 из 1 размера.');
        assert.deepEqual(await plotted(page), before);
        assert.equal(await page.evaluate(() => document.querySelector('#curve-dialog progress').value), 0);
        assert.deepEqual(await disabled(), { build: false, cancel: true, savePng: false, saveCsv: false });
        assert.equal(await page.evaluate(() => window.feldorinCurve.worker), null);

        // A new pass on a new worker.
        await build(page, { sizes: '8', samples: '4', range: '0.6', seed: '2' });
        assert.equal(await page.textContent('#curve-dialog [data-status]'), 'Готово: 1 размер.');
        const done = await plotted(page);

        // More P in all than the tool takes: the pass stops, says why, and keeps the plot.
        await build(page, { sizes: '8,16', range: '0:1:0.00002,0:1:0.00002' });
        await page.waitForSelector('#message-box[open]');
        assert.equal(await page.textContent('#message-box [data-text]'),
            'Расчет кривой завершился с ошибкой:\nP: больше 100000 значений в сумме.');
        await page.keyboard.press('Enter');
        assert.equal(await page.textContent('#curve-dialog [data-status]'), 'Остановлено.');
        assert.deepEqual(await plotted(page), done);
        assert.deepEqual(page.errors, []);
    } finally {
        await page.context().close();
    }
});

test('served, the page fetches the curve worker and the plot\'s library beside it', async () => {
    const server = await serve();
    try {
        const page = await open(browser, server.url);
        try {
            await settled(page);
            await openCurve(page);
            await build(page, { sizes: '12', samples: '5', range: '0.5:0.7:0.1', seed: '3' });
            assert.equal(await page.textContent('#curve-dialog [data-status]'), 'Готово: 1 размер.');
            assert.equal((await plotted(page)).length, 2);
            assert.deepEqual(page.errors, []);
        } finally {
            await page.context().close();
        }
    } finally {
        server.stop();
    }
});
