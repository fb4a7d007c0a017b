// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser tests share: the system's Chromium driven by playwright-core (never a browser
// of its own download), the page from disk or served, its canvas read back, and feldorin-cli's
// pictures and the module's own answers to hold it against.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { readPng } from './png.mjs';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(import.meta.url);

// The native feldorin-cli the page is held against (scripts/web test names it).
export function nativeCli() {
    const cli = process.env.FELDORIN_CLI;
    if (!cli) {
        throw new Error('FELDORIN_CLI names the native feldorin-cli (scripts/web test sets it)');
    }
    return cli;
}

// The arguments of the render line the module writes for an address, at one pixel a cell.
export function renderLineArgs(rules, address) {
    const { record } = rules.readPageAddress(address);
    return rules.renderLine({ ...record, scale: 1 }).text.split(' ').slice(2, -2);
}

export const singleFile = pathToFileURL(join(web, 'build', 'feldorin.html')).href;
export const shots = join(web, 'build', 'shots');

function findChromium() {
    const named = process.env.FELDORIN_CHROMIUM;
    if (named) {
        return named;
    }
    for (const dir of (process.env.PATH ?? '').split(':')) {
        for (const name of ['chromium', 'chromium-browser']) {
            if (existsSync(join(dir, name))) {
                return join(dir, name);
            }
        }
    }
    throw new Error('no chromium on PATH (scripts/setup web installs it, FELDORIN_CHROMIUM names another)');
}

// Chromium without its background connections, which a closed network refuses many at a time.
export function launch() {
    return chromium.launch({
        executablePath: findChromium(),
        args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
            '--disable-component-update', '--disable-sync'],
    });
}

// A page at `url`, once it has drawn what its address names.
export async function open(browser, url, { width = 800, height = 600, ratio = 1 } = {}) {
    const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: ratio });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.errors = errors;
    await page.goto(url);
    await page.waitForSelector('body[data-ready]', { timeout: 20000 });
    return page;
}

// Waits until the worker has answered the last call and no dialog is being opened.
export async function settled(page) {
    await page.waitForFunction(() => !document.body.classList.contains('busy'));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
}

// The canvas's device pixels, R, G, B, A each, with its size and the view's origin and factor.
export async function canvasPixels(page) {
    const read = await page.evaluate(() => {
        const canvas = document.getElementById('lattice');
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        let text = '';
        for (let at = 0; at < data.length; at += 0x8000) {
            text += String.fromCharCode(...data.subarray(at, at + 0x8000));
        }
        const view = window.feldorinPage.view;
        return {
            width: canvas.width, height: canvas.height, cssWidth: canvas.clientWidth,
            factor: view.factor, origin: view.origin, bytes: btoa(text),
        };
    });
    return { ...read, bytes: Buffer.from(read.bytes, 'base64') };
}

// The picture feldorin-cli render draws for these arguments, at one pixel a cell.
export function renderRgb(cli, args, scratch) {
    const file = join(scratch, `render-${process.pid}.png`);
    execFileSync(cli, ['render', ...args, '-o', file]);
    return readPng(readFileSync(file));
}

// The device pixels the picture covers that are not its cell's colour, as the canvas shows it:
// the cell under each device pixel's centre, or, where the centre lies on the border of two cells
// (at a fractional ratio), either of them; never a blend. With the count of pixels looked at.
export function pictureFaults(canvas, png) {
    const ratio = canvas.width / canvas.cssWidth;
    const cell = canvas.factor * ratio;
    const left = Math.ceil(canvas.origin.x * ratio);
    const top = Math.ceil(canvas.origin.y * ratio);
    const right = Math.min(canvas.width, Math.floor((canvas.origin.x + png.width * canvas.factor) * ratio));
    const bottom = Math.min(canvas.height, Math.floor((canvas.origin.y + png.height * canvas.factor) * ratio));
    let faults = 0;
    let seen = 0;
    const first = [];
    // The cells a device pixel may show along one axis.
    const cells = (device, origin, count) => {
        const at = (device + 0.5 - origin * ratio) / cell;
        const k = Math.floor(at);
        const border = Math.abs(at - Math.round(at)) < 1e-9 && k > 0;
        return (border ? [k - 1, k] : [k]).filter((c) => c >= 0 && c < count);
    };
    const shows = (at, cx, cy) => {
        const want = 3 * (cy * png.width + cx);
        return canvas.bytes[at] === png.rgb[want] && canvas.bytes[at + 1] === png.rgb[want + 1] &&
            canvas.bytes[at + 2] === png.rgb[want + 2];
    };
    for (let y = Math.max(0, top); y < bottom; ++y) {
        const ys = cells(y, canvas.origin.y, png.height);
        for (let x = Math.max(0, left); x < right; ++x) {
            const xs = cells(x, canvas.origin.x, png.width);
            const at = 4 * (y * canvas.width + x);
            ++seen;
            if (!ys.some((cy) => xs.some((cx) => shows(at, cx, cy))) && ++faults <= 3) {
                first.push(`device (${x}, ${y}) cells (${xs}) × (${ys})`);
            }
        }
    }
    return { faults, seen, first };
}

// The wasm module in node, for the answers the page must show.
export async function module() {
    const createFeldorin = require(join(web, 'build', 'feldorin_web.js'));
    return createFeldorin();
}

// `scripts/web serve`'s server on a free port; resolves with its address and a stop().
export function serve() {
    const child = spawn(process.execPath, [join(web, 'tools', 'serve.mjs'), '0'],
        { stdio: ['ignore', 'pipe', 'inherit'] });
    return new Promise((resolve, reject) => {
        child.stdout.once('data', (line) => resolve({ url: String(line).trim(), stop: () => child.kill() }));
        child.once('exit', (code) => reject(new Error(`the server ended with ${code}`)));
    });
}

export function scratchDir() {
    const dir = join(tmpdir(), `feldorin-web-${process.pid}`);
    mkdirSync(dir, { recursive: true });
    return dir;
}

export function shot(page, name) {
    mkdirSync(shots, { recursive: true });
    return page.screenshot({ path: join(shots, name) });
}
