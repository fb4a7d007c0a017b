// SPDX-License-Identifier: GPL-3.0-or-later
// The page: what the window does, with the model in a worker. This module wires the parts: the
// worker (ModelClient), the picture (View), the menu, the dialogs, the keys and the mouse, and the
// address fragment, which always says how to draw the picture on show again.
import { ModelClient, threadsAllowed, workerScript } from './model_client.js';
import { View } from './view.js';
import { ContextMenu } from './menu.js';
import { aboutBox, keysBox, messageBox, paramsDialog, seedDialog } from './dialogs.js';
import { pngWithText } from './png_text.js';
import { CurveDialog } from './curve.js';
import { Panel } from './panel.js';

// Texts of the window's Qt sources (shell/), which the module does not hold.
const kInexactCommand = 'Команда скопирована, но картину повторит не точно: feldorin-cli ' +
    'render покажет и скрытые путь или вытеснение, найденные раньше показанных.';
const kFault = 'Вычисление прервано ошибкой; решетка восстановлена. ';
const kCopyRefused = 'Браузер не дал скопировать изображение.';
const kWheelNotch = 100;
const kBusyBarDelay = 500;

// The module's script runs in the page for the rules, and again, with the worker's script, in
// the worker. The single file holds both inline; served, they are fetched beside the page.
async function sources() {
    const module = document.getElementById('feldorin-module');
    const worker = document.getElementById('feldorin-worker');
    // Served beside the page, the threaded module needs no stand-in (model_client.js).
    const moduleText = !module.src ? module.textContent :
        threadsAllowed() ? '' : await (await fetch(module.src)).text();
    const workerText = worker ? worker.textContent : await (await fetch('worker.js')).text();
    return workerScript(moduleText, workerText);
}

class Page {
    constructor(rules, workerSource) {
        this.rules = rules;
        this.texts = rules.texts();
        this.state = { menuItems: [], record: null };
        this.dialogOpen = false;
        this.address = null; // the fragment this page last wrote
        this.busyTimer = 0;
        this.canvas = document.getElementById('lattice');
        this.view = new View(this.canvas, rules);
        this.menu = new ContextMenu(document.getElementById('context-menu'),
            (id) => this.run('command', { id }));
        this.client = new ModelClient(workerSource, (busy) => this.onBusy(busy));
        this.panel = new Panel(this);
        this.listen();
    }

    // The worker runs a call that changes the state: the panel's own quiet calls do not count.
    get busy() {
        return this.client.busy && !this.panel.quiet;
    }

    onBusy(busy) {
        if (this.panel.quiet) {
            return;
        }
        document.body.classList.toggle('busy', busy);
        clearTimeout(this.busyTimer);
        const bar = document.getElementById('busy-bar');
        if (!busy) {
            bar.hidden = true;
            return;
        }
        this.busyTimer = setTimeout(() => {
            this.placeBusyBar(bar);
            bar.hidden = false;
        }, kBusyBarDelay);
    }

    // Along the top of the picture in sight, or of the page when there is none.
    placeBusyBar(bar) {
        const record = this.state.record;
        const { x, y } = this.view.origin;
        const f = this.view.factor;
        const left = record ? Math.max(0, x) : 0;
        const right = record ? Math.min(window.innerWidth, x + record.sizeX * f) : window.innerWidth;
        bar.style.left = `${left}px`;
        bar.style.top = `${record ? Math.max(0, y) : 0}px`;
        bar.style.width = `${Math.max(0, right - left)}px`;
    }

    // One call to the worker and everything its answer asks for: the picture, the reports in
    // turn, the About box, a dialog and the call its answer makes.
    async run(call, args) {
        // After the panel's quiet call, if one runs; else the call starts at once (an Esc in the
        // same task cancels it).
        if (this.panel.quiet) {
            await this.panel.idle();
        }
        const reply = await this.client.call(call, args);
        await this.apply(reply);
    }

    async apply(reply) {
        if (!reply || reply.cancelled) {
            return;
        }
        if (reply.fault) {
            await this.modal(() => messageBox(kFault + reply.fault));
            await this.apply(await this.client.restart());
            return;
        }
        this.state = { menuItems: reply.menuItems, record: reply.record };
        this.panel.update(reply);
        const outcome = reply.outcome;
        if (reply.picture) {
            this.view.show(reply.picture);
        } else if (!reply.record) {
            this.view.show(null);
        }
        this.writeAddress();
        if (!outcome) {
            return;
        }
        for (const message of outcome.messages) {
            await this.modal(() => messageBox(message.text));
        }
        if (outcome.about) {
            await this.modal(() => aboutBox(this.texts.version));
        }
        if (outcome.paramsPrefill) {
            const values = await this.modal(() => paramsDialog(outcome.paramsPrefill, this.rules));
            if (values) {
                await this.run('acceptParams', values);
            }
        }
        if (outcome.seedPrefill !== null) {
            const seed = await this.modal(() => seedDialog(outcome.seedPrefill, this.rules,
                this.texts));
            if (seed !== null) {
                await this.run('acceptSeed', { seed });
            }
        }
    }

    async modal(show) {
        this.dialogOpen = true;
        try {
            return await show();
        } finally {
            this.dialogOpen = false;
            this.canvas.focus();
        }
    }

    get record() {
        return this.state.record ? { ...this.state.record, scale: this.view.factor } : null;
    }

    writeAddress() {
        const record = this.record;
        const address = record ? this.rules.pageAddress(record) : '';
        if (address !== this.address) {
            this.address = address;
            history.replaceState(null, '', address ? `#${address}` : location.pathname);
        }
    }

    // Opens the picture an address names, as its render line draws it.
    async openAddress(fragment) {
        this.address = fragment;
        const read = this.rules.readPageAddress(fragment);
        if (!read.record) {
            await this.modal(() => messageBox(read.message));
            // The address says the picture on show again.
            this.writeAddress();
            return;
        }
        await this.run('restore', { record: read.record });
        // Its zoom only when its lattice was made: a size refused leaves the picture as it was.
        const made = this.state.record;
        if (made && ['sizeX', 'sizeY', 'probability', 'seed'].every((k) => made[k] === read.record[k])) {
            this.view.zoomAtCentre(read.record.scale);
        }
        this.writeAddress();
    }

    listen() {
        const canvas = this.canvas;
        canvas.addEventListener('contextmenu', (event) => {
            event.preventDefault();
            this.openMenu(event.clientX, event.clientY);
        });
        document.addEventListener('keydown', (event) => this.onKey(event));
        canvas.addEventListener('wheel', (event) => this.onWheel(event), { passive: false });
        this.listenDrag();
        window.addEventListener('hashchange', () => {
            const fragment = currentFragment();
            if (fragment !== this.address && !this.busy && !this.dialogOpen) {
                this.openAddress(fragment);
            }
        });
    }

    openMenu(x, y) {
        if (!this.busy && !this.dialogOpen) {
            this.menu.open(this.state.menuItems, x, y);
        }
    }

    listenDrag() {
        let last = null;
        this.canvas.addEventListener('pointerdown', (event) => {
            if (event.button === 0) {
                last = { x: event.clientX, y: event.clientY };
                this.canvas.setPointerCapture(event.pointerId);
            }
        });
        this.canvas.addEventListener('pointermove', (event) => {
            if (last) {
                // The view moves by whole CSS pixels; a pointer at fractional ones (a high
                // density screen) keeps the rest for the next move.
                const dx = Math.trunc(event.clientX - last.x);
                const dy = Math.trunc(event.clientY - last.y);
                this.view.pan(dx, dy);
                last = { x: last.x + dx, y: last.y + dy };
            }
        });
        const end = () => {
            last = null;
        };
        this.canvas.addEventListener('pointerup', end);
        this.canvas.addEventListener('pointercancel', end);
    }

    onWheel(event) {
        if (!event.ctrlKey) {
            return;
        }
        // Ctrl+wheel zooms the page in a browser: here it zooms the picture, as in the window.
        event.preventDefault();
        if (this.busy || this.dialogOpen) {
            return;
        }
        const delta = event.deltaMode === WheelEvent.DOM_DELTA_LINE ? event.deltaY * 33 : event.deltaY;
        this.wheelRest = (this.wheelRest ?? 0) - delta;
        const notches = Math.trunc(this.wheelRest / kWheelNotch);
        this.wheelRest -= notches * kWheelNotch;
        if (notches !== 0) {
            this.view.zoomSteps(notches, event.clientX, event.clientY);
            this.writeAddress();
        }
    }

    onKey(event) {
        if (this.dialogOpen || this.menu.isOpen) {
            return;
        }
        const plainKey = !(event.ctrlKey || event.metaKey || event.altKey || event.shiftKey);
        if (event.key === 'F2' && plainKey) {
            event.preventDefault();
            this.panel.toggle();
            return;
        }
        // The panel's controls keep their keys; Esc still cancels a long call.
        if (this.panel.contains(event.target) && event.key !== 'Escape') {
            return;
        }
        if (this.busy) {
            if (event.key === 'Escape') {
                this.client.cancel().then((reply) => this.apply(reply));
            }
            event.preventDefault();
            return;
        }
        const action = this.viewKey(event) ?? this.commandKey(event);
        if (action) {
            event.preventDefault();
            action();
            this.writeAddress();
        }
    }

    // The keys of the view, each an action; undefined for any other key.
    viewKey(event) {
        const ctrl = event.ctrlKey || event.metaKey;
        const view = this.view;
        const step = (steps) => () => view.zoomAtCentre(this.stepFactor(steps));
        if (ctrl && !event.altKey && (event.key === '=' || event.key === '+')) {
            return step(1);
        }
        if (ctrl && !event.altKey && event.key === '-') {
            return step(-1);
        }
        if (ctrl && event.key === '0') {
            return () => view.zoomAtCentre(1);
        }
        const plain = !ctrl && !event.altKey;
        const keys = {
            f: () => view.zoomToFit(),
            F: () => view.zoomToFit(),
            ArrowLeft: () => view.panTenth(-1, 0),
            ArrowRight: () => view.panTenth(1, 0),
            ArrowUp: () => view.panTenth(0, -1),
            ArrowDown: () => view.panTenth(0, 1),
            F1: () => this.modal(() => keysBox(this.texts)),
            ContextMenu: () => this.openMenu(window.innerWidth / 2, window.innerHeight / 2),
        };
        if (event.key === 'F10' && event.shiftKey) {
            return keys.ContextMenu;
        }
        return plain ? keys[event.key] : undefined;
    }

    stepFactor(steps) {
        return this.rules.stepZoomFactor(this.view.factor, steps);
    }

    // The commands of the picture's keys. Without a lattice they do nothing, as in the window,
    // and still keep the browser's own (Ctrl+R would reload the page, Ctrl+S save it).
    commandKey(event) {
        if (!(event.ctrlKey || event.metaKey) || event.altKey) {
            return undefined;
        }
        const key = event.key.toLowerCase();
        let action;
        if (key === 's' && !event.shiftKey) {
            action = () => this.savePicture();
        } else if (key === 'c' && event.shiftKey) {
            action = () => this.copyCommand();
        } else if (key === 'c') {
            action = () => this.copyPicture();
        } else if (key === 'r' && !event.shiftKey) {
            action = () => this.run('seedDialog');
        }
        return action && !this.state.record ? () => {} : action;
    }

    // The picture at the present factor with the window's text fields, or null after the
    // window's warning when it is too large to be made.
    async scaledPng() {
        const canvas = this.view.scaled();
        if (!canvas) {
            const f = this.view.factor;
            const { sizeX, sizeY } = this.state.record;
            await this.modal(() => messageBox(
                `Изображение ${sizeX * f} × ${sizeY * f} пикселей слишком велико; уменьшите увеличение.`));
            return null;
        }
        return pngWithText(canvas, this.rules.textFields(this.record));
    }

    async savePicture() {
        const png = await this.scaledPng();
        if (!png) {
            return;
        }
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
        link.download = 'feldorin.png';
        link.click();
        setTimeout(() => URL.revokeObjectURL(link.href), 0);
    }

    async copyPicture() {
        const png = await this.scaledPng();
        if (!png) {
            return;
        }
        try {
            await navigator.clipboard.write([
                new ClipboardItem({ 'image/png': new Blob([png], { type: 'image/png' }) })]);
        } catch {
            await this.modal(() => messageBox(kCopyRefused));
        }
    }

    // The page's address beside the render line: either draws the picture on show again.
    async copyCommand() {
        const line = this.rules.renderLine(this.record);
        await copyText(`${location.href}\n${line.text}`);
        if (!line.exact) {
            await this.modal(() => messageBox(kInexactCommand));
        }
    }
}

// The address's fragment, as typed: a stray % is kept as it is.
function currentFragment() {
    const fragment = location.hash.slice(1);
    try {
        return decodeURIComponent(fragment);
    } catch {
        return fragment;
    }
}

async function copyText(text) {
    try {
        await navigator.clipboard.writeText(text);
    } catch {
        // A page from file:// may be refused the clipboard API; the older command still copies.
        const area = document.createElement('textarea');
        area.value = text;
        document.body.append(area);
        area.select();
        document.execCommand('copy');
        area.remove();
    }
}

async function start() {
    const workerSource = await sources();
    const rules = await createFeldorin();
    const page = new Page(rules, workerSource);
    window.feldorinPage = page;
    window.feldorinCurve = new CurveDialog(page);
    page.canvas.focus();
    const fragment = currentFragment();
    const first = fragment ? page.openAddress(fragment) : page.run('state');
    // The first call is under way: the page is busy until it ends, then takes commands.
    document.body.dataset.ready = 'true';
    await first;
}

start();
