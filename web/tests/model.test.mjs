// SPDX-License-Identifier: GPL-3.0-or-later
// The wasm module against the native feldorin-cli: the same (size, P, seed, ops) give the same
// labels, colours, path and displacement as `dump` and the same pixels as `render`, and the
// command line the module writes draws its own picture again.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { readPng } from './png.mjs';

const require = createRequire(import.meta.url);
const createFeldorin = require('../build/feldorin_web.js');
const cli = process.env.FELDORIN_CLI;
if (!cli) {
    throw new Error('FELDORIN_CLI names the native feldorin-cli (scripts/web test sets it)');
}

// Spanning and not, empty and full, long and wide, a seed at each end, ops repeated and mixed.
const kCases = [
    { size: [240, 160], p: 0.6, seed: 11, ops: 'path,disp', maxCluster: false },
    { size: [240, 160], p: 0.6, seed: 11, ops: 'path,disp', maxCluster: true },
    { size: [50, 50], p: 0.3, seed: 1, ops: 'path', maxCluster: false },
    { size: [300, 200], p: 0.62, seed: 20261220, ops: 'disp,path,disp', maxCluster: false },
    { size: [64, 300], p: 0.75, seed: 7, ops: 'path,path,path', maxCluster: false },
    { size: [333, 77], p: 0.62, seed: 4294967295, ops: '', maxCluster: false },
    { size: [100, 60], p: 1, seed: 5, ops: 'path,disp', maxCluster: false },
    { size: [50, 50], p: 0, seed: 0, ops: 'disp', maxCluster: true },
    { size: [700, 500], p: 0.5927, seed: 3, ops: 'disp,disp,path', maxCluster: false },
];

const scratch = mkdtempSync(join(tmpdir(), 'feldorin-web-'));
process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));

function cliArgs(c) {
    const args = ['--size', `${c.size[0]}x${c.size[1]}`, '--p', String(c.p), '--seed', String(c.seed)];
    return c.ops ? [...args, '--ops', c.ops] : args;
}

function restore(module, c) {
    const lattice = new module.Lattice();
    const outcome = lattice.restore({
        sizeX: c.size[0], sizeY: c.size[1], probability: c.p, seed: c.seed, ops: c.ops,
        maxCluster: c.maxCluster, path: c.ops.includes('path'), displacement: c.ops.includes('disp'),
    });
    return { lattice, outcome };
}

function name(c) {
    return `${c.size.join('x')} P ${c.p} seed ${c.seed} ops [${c.ops}]${c.maxCluster ? ' max' : ''}`;
}

const module = await createFeldorin();

for (const c of kCases) {
    test(`the state of ${name(c)} is feldorin-cli dump's`, () => {
        const text = execFileSync(cli, ['dump', ...cliArgs(c)], { maxBuffer: 1 << 28 });
        const dump = JSON.parse(text.toString('utf8'));
        const { lattice, outcome } = restore(module, c);
        try {
            assert.equal(lattice.maxLabel(), dump.maxLabel);
            assert.equal(lattice.clusterCells(), dump.clusterCells);
            assert.deepEqual(Array.from(lattice.labels()), dump.labels);
            assert.deepEqual(Array.from(lattice.colours()), dump.colours);
            assert.equal(outcome.messages.length, dump.messages);
            // The window shows the last op of each kind: its result is the dump's last.
            const last = (kind) => dump.ops.filter((op) => op.op === kind).at(-1);
            const path = last('path');
            assert.deepEqual(Array.from(lattice.pathCells()), path?.spans ? path.path.flat() : []);
            const disp = last('disp');
            const grid = lattice.displacementGrid();
            assert.deepEqual(grid === null ? null : Array.from(grid), disp?.spans ? disp.grid : null);
        } finally {
            lattice.delete();
        }
    });

    test(`the picture of ${name(c)} is feldorin-cli render's, from the line it writes`, () => {
        const { lattice } = restore(module, c);
        try {
            const line = module.renderLine(lattice.record());
            assert.equal(line.exact, true);
            const words = line.text.split(' ');
            assert.deepEqual(words.slice(0, 2), ['feldorin-cli', 'render']);
            assert.deepEqual(words.slice(-2), ['-o', 'picture.png']);
            const file = join(scratch, 'picture.png');
            execFileSync(cli, [...words.slice(1, -1), file]);
            const png = readPng(readFileSync(file));
            assert.equal(lattice.pictureX(), png.width);
            assert.equal(lattice.pictureY(), png.height);
            const rgba = lattice.picture();
            const rgb = Buffer.alloc(png.width * png.height * 3);
            let transparent = 0;
            for (let k = 0; k < png.width * png.height; ++k) {
                rgb.set(rgba.subarray(4 * k, 4 * k + 3), 3 * k);
                transparent += rgba[4 * k + 3] !== 255;
            }
            assert.equal(transparent, 0, 'pixels not opaque');
            assert.ok(rgb.equals(png.rgb), 'the pixels differ');
        } finally {
            lattice.delete();
        }
    });
}

test('a lattice the heap cannot hold is refused with the window\'s message, and the old one kept', () => {
    const lattice = new module.Lattice();
    try {
        lattice.acceptParams(300, 200, 0.6);
        assert.ok(module.heapMax() <= 2 ** 32);
        // Twelve bytes a cell or more: beyond the heap's limit whatever it holds now.
        const side = Math.ceil(Math.sqrt(module.heapMax() / 4));
        const refused = lattice.acceptParams(side, side, 0.5);
        assert.deepEqual(refused.messages.map((m) => m.text),
            [`Недостаточно памяти для решетки ${side} × ${side}.`]);
        assert.equal(refused.pictureChanged, false);
        assert.equal(lattice.pictureX(), 300);
        const tooMany = lattice.acceptParams(65537, 65536, 0.5);
        assert.match(tooMany.messages[0].text, /^Решетка 65537 × 65536 слишком велика/);
    } finally {
        lattice.delete();
    }
});

test('P is written in the shortest text that reads back, as JavaScript finds it', () => {
    // The module's to_chars is the compat stand-in over musl's printf and strtod: its digits
    // must be the shortest, which JavaScript's own number to text also gives.
    const digits = (text) => text.replace(/^-?0*\.?0*/, '').replace(/e.*$/, '').replace('.', '')
        .replace(/0+$/, '');
    let state = 20261221;
    const random = () => {
        state = (state * 1103515245 + 12345) % 2 ** 31;
        return state / 2 ** 31;
    };
    const values = [0, 1, 0.5, 0.1, 0.5927, 1e-7, 1e-300, 5e-324, 0.30000000000000004];
    for (let k = 0; k < 20000; ++k) {
        values.push(random(), Math.round(random() * 1e6) / 1e6, random() * 10 ** -Math.floor(random() * 300));
    }
    for (const p of values) {
        const line = module.renderLine({
            sizeX: 50, sizeY: 50, probability: p, seed: 0, ops: '',
            maxCluster: false, path: false, displacement: false,
        });
        const text = line.text.match(/--p (\S+)/)[1];
        assert.equal(Number(text), p, text);
        assert.equal(digits(text), digits(String(p)), `${text} beside ${p}`);
    }
});
