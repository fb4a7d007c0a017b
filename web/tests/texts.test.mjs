// SPDX-License-Identifier: GPL-3.0-or-later
// The page's own copies of the window's texts, which live in its Qt forms and sources where the
// module cannot reach them, are the window's word for word.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const read = (path) => readFileSync(join(root, path), 'utf8');
const page = read('web/page/index.html');
const main = read('web/page/main.js');

// The text of one <dialog id> of the page, tags dropped.
function dialogText(id) {
    const match = page.match(new RegExp(`<dialog id="${id}"[\\s\\S]*?</dialog>`));
    assert.ok(match, id);
    return match[0].replace(/<[^>]*>/g, '\n');
}

// A C++ source's string literals, the adjacent ones joined as the compiler joins them.
function literals(path) {
    const source = read(path).replace(/"\s*\n\s*"/g, '');
    return [...source.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
}

test('the parameters dialog and the About box say what the window\'s forms say', () => {
    for (const [form, dialog] of [['res/lattice_params_dlg.ui', 'params-dialog'],
        ['res/about_dlg.ui', 'about-box']]) {
        const texts = [...read(form).matchAll(/<string>([^<]+)<\/string>/g)].map((m) => m[1]);
        assert.ok(texts.length > 0, form);
        const shown = dialogText(dialog).split('\n').map((line) => line.trim());
        for (const text of texts) {
            assert.ok(shown.includes(text), `${dialog} lacks "${text}" of ${form}`);
        }
    }
    // Each field holds as many characters as the form's.
    const lengths = [...read('res/lattice_params_dlg.ui').matchAll(/<number>(\d+)<\/number>/g)];
    const dialog = page.match(/<dialog id="params-dialog"[\s\S]*?<\/dialog>/)[0];
    assert.deepEqual([...dialog.matchAll(/maxlength="(\d+)"/g)].map((m) => m[1]),
        lengths.map((m) => m[1]));
});

test('the seed dialog and the page\'s messages say what the window\'s sources say', () => {
    const seed = literals('shell/seed_dlg.cpp');
    const shown = dialogText('seed-dialog').split('\n').map((line) => line.trim());
    for (const text of ['Зерно', 'Зерно генератора', 'OK', 'Отмена']) {
        assert.ok(seed.includes(text), `shell/seed_dlg.cpp no longer says "${text}"`);
        assert.ok(shown.includes(text), `the seed dialog lacks "${text}"`);
    }
    // The window's sources, wherever among them a text lives.
    const frame = readdirSync(join(root, 'shell')).filter((name) => name.endsWith('.cpp'))
        .flatMap((name) => literals(`shell/${name}`));
    const inexact = main.match(/const kInexactCommand = ([^;]+);/)[1]
        .split(/'\s*\+\s*'/).join('').replace(/^'|'$/g, '');
    assert.ok(frame.includes(inexact), 'the inexact command\'s warning is not the window\'s');
    const tooLarge = 'Изображение %1 × %2 пикселей слишком велико; уменьшите увеличение.';
    assert.ok(frame.includes(tooLarge));
    assert.ok(main.includes('`Изображение ${sizeX * f} × ${sizeY * f} пикселей слишком велико; ' +
        'уменьшите увеличение.`'));
    assert.ok(frame.includes('Фельдорин'));
    assert.ok(read('shell/about_dlg.cpp').includes('"Фельдорин\\nВерсия "'));
    assert.ok(read('web/page/dialogs.js').includes('`${kAppName}\\nВерсия ${version}`'));
});
