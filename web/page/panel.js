// SPDX-License-Identifier: GPL-3.0-or-later
// The panel (F2): the window's "Панель" as a box at the page's right edge, driven through the
// worker as the window's drives its commands. P on a slider and a field draws the present lattice
// anew from its seed (only the latest P asked for while the worker works is drawn); the colouring
// switches the picture's colours; the figures come with every reply while the panel is open; the
// replay's frames are made in the worker, one call a frame, on a timer that waits for each.
//
// The panel's own calls (opening it, a replay's frame) are quiet: they change nothing of the
// picture, so the page stays unbusy and takes commands meanwhile, each waiting for the call
// (idle()). Calls that make a new lattice or a new picture go through the page's run() as a
// command does, and so does a replay's first frame, which makes the replay (long work on a large
// lattice): the page is busy meanwhile, and Esc stops it, leaving the state as it was.
import { messageBox } from './dialogs.js';

const kSliderSteps = 1000;
// The replay's clock, and its speed control: frames per tick from 1 to 10^kSpeedDecades.
const kTickMs = 40;
const kSpeedSteps = 100;
const kSpeedDecades = 5;
// The replay view's side in CSS pixels; the frame is shown in it at whole device pixels a cell.
const kViewSide = 300;
// The worker is busy: ask again this much later, with the latest P by then.
const kRetryMs = 20;
const kFieldLength = 31;

// The window's texts (shell/lattice_panel.cpp), word for word.
const kTexts = {
    title: 'Панель',
    probability: 'Вероятность P',
    colours: 'Цвета',
    programColours: 'цвета программы',
    calmColours: 'спокойные: по размеру кластера',
    figures: 'Величины',
    noLattice: 'Решетки нет.',
    replay: 'Шаг за шагом',
    invasion: 'вытеснение',
    pathWave: 'волна пути',
    play: 'Пуск',
    pause: 'Пауза',
    step: 'Шаг',
    rewind: 'В начало',
    speed: 'Скорость',
    notMade: 'Кадры покажут «Пуск», «Шаг» и «В начало».',
    noInvasion: 'Вытеснения ещё не было.',
    noPath: 'Путь не показан.',
    noMemory: 'Недостаточно памяти для кадров.',
    cancelled: 'Подготовка кадров прервана.',
    curve: 'Кривая...',
};

// The legend's texts (shell/colour_legend.cpp), word for word.
const kLegendTexts = {
    title: 'Обозначения',
    path: 'путь',
    displacement: 'вытеснение',
    largest: 'наибольший кластер',
    calmSizes: 'кластеры по размеру, клеток:',
    calmLargest: 'наибольший кластер в спокойных цветах',
};
const kScaleWidth = 180;

function frameLabel(frame, frames) {
    return `Кадр ${frame + 1} из ${frames}`;
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

function element(tag, props = {}, children = []) {
    const e = document.createElement(tag);
    Object.assign(e, props);
    e.append(...children);
    return e;
}

function group(legend, children) {
    return element('fieldset', {}, [element('legend', { textContent: legend }), ...children]);
}

export class Panel {
    // `page`: the Page of main.js (its client, rules, run, apply, modal and canvas).
    constructor(page) {
        this.page = page;
        this.rules = page.rules;
        this.build();
        this.pendingP = null;
        this.applying = false;
        this.quiet = false;
        this.idleWaiters = [];
        this.stateKey = null;
        this.canReplay = { invasion: false, pathWave: false };
        this.resetReplay();
    }

    build() {
        const select = (id, texts) => element('select', { id },
            texts.map((text, k) => element('option', { value: String(k), textContent: text })));
        const button = (id, text) => element('button', { id, type: 'button', textContent: text });
        this.slider = element('input', { id: 'panel-slider', type: 'range', min: 0, max: kSliderSteps, step: 1 });
        this.slider.setAttribute('aria-label', kTexts.probability);
        this.field = element('input', { id: 'panel-p', maxLength: kFieldLength, autocomplete: 'off', spellcheck: false });
        this.field.setAttribute('aria-label', kTexts.probability);
        this.colouring = select('panel-colouring', [kTexts.programColours, kTexts.calmColours]);
        this.legend = this.buildLegend();
        this.figures = element('table', { id: 'panel-figures' });
        this.kind = select('panel-replay-kind', [kTexts.invasion, kTexts.pathWave]);
        this.buttons = {
            play: button('panel-play', kTexts.play),
            pause: button('panel-pause', kTexts.pause),
            step: button('panel-step', kTexts.step),
            rewind: button('panel-rewind', kTexts.rewind),
        };
        this.speed = element('input', { id: 'panel-speed', type: 'range', min: 0, max: kSpeedSteps,
            value: kSpeedSteps * 2 / 5 });
        this.view = element('canvas', { id: 'panel-view' });
        this.label = element('div', { id: 'panel-frame-label' });
        this.label.setAttribute('aria-live', 'polite');
        this.curve = button('panel-curve', kTexts.curve);
        this.element = element('aside', { id: 'panel', hidden: true }, [
            element('h1', { textContent: kTexts.title }),
            group(kTexts.probability, [element('div', { className: 'row' }, [this.slider, this.field])]),
            element('label', { className: 'row' }, [kTexts.colours, this.colouring]),
            this.legend,
            group(kTexts.figures, [this.figures]),
            group(kTexts.replay, [
                this.kind,
                element('div', { className: 'row buttons' }, Object.values(this.buttons)),
                element('label', { className: 'row' }, [kTexts.speed, this.speed]),
                this.view,
                this.label,
            ]),
            this.curve,
        ]);
        this.element.setAttribute('aria-label', kTexts.title);
        document.body.append(this.element);
        this.listen();
    }

    // The colours of the path, the displacement and the largest cluster and, in the calm
    // colouring, its scale numbered in cells (1, √N, N), as the window's legend shows them.
    buildLegend() {
        const colours = this.rules.legendColours(kScaleWidth);
        const swatch = (colour, text) => element('div', { className: 'swatch-row' }, [
            element('span', { className: 'swatch', style: `background: ${colour}` }), text]);
        const scale = element('canvas', { id: 'panel-calm-scale', width: kScaleWidth, height: 12 });
        const context = scale.getContext('2d');
        colours.calmScale.forEach((colour, x) => {
            context.fillStyle = colour;
            context.fillRect(x, 0, 1, scale.height);
        });
        this.scaleMiddle = element('span');
        this.scaleEnd = element('span');
        this.calmLegend = element('div', { id: 'panel-legend-calm', hidden: true }, [
            element('div', { textContent: kLegendTexts.calmSizes }),
            scale,
            element('div', { className: 'scale-numbers' }, [
                element('span', { textContent: '1' }), this.scaleMiddle, this.scaleEnd]),
            swatch(colours.calmLargest, kLegendTexts.calmLargest),
        ]);
        return element('fieldset', { id: 'panel-legend' }, [
            element('legend', { textContent: kLegendTexts.title }),
            swatch(colours.path, kLegendTexts.path),
            swatch(colours.displacement, kLegendTexts.displacement),
            swatch(colours.largest, kLegendTexts.largest),
            this.calmLegend,
        ]);
    }

    showLegend(record) {
        const cells = record ? record.sizeX * record.sizeY : 0;
        this.calmLegend.hidden = !(record?.calmColours && cells !== 0);
        if (cells !== 0) {
            this.scaleMiddle.textContent = String(Math.round(Math.sqrt(cells)));
            this.scaleEnd.textContent = String(cells);
        }
    }

    listen() {
        this.slider.addEventListener('input', () => {
            const p = Number(this.slider.value) / kSliderSteps;
            this.field.value = this.rules.formatProbability(p);
            this.ask(p);
        });
        this.field.addEventListener('keydown', (event) => {
            if (event.key === 'Enter') {
                event.preventDefault();
                this.onField();
            }
        });
        this.colouring.addEventListener('change', () => this.onColouring());
        this.kind.addEventListener('change', () => this.onKind());
        this.buttons.play.addEventListener('click', () => this.play());
        this.buttons.pause.addEventListener('click', () => this.pause());
        this.buttons.step.addEventListener('click', () => this.step());
        this.buttons.rewind.addEventListener('click', () => this.rewind());
        this.curve.addEventListener('click',
            () => document.dispatchEvent(new CustomEvent('feldorin:curve')));
    }

    get shown() {
        return !this.element.hidden;
    }

    contains(node) {
        return node instanceof Node && this.element.contains(node);
    }

    // Resolves once no quiet call of the panel runs: the page's calls wait for it.
    idle() {
        return this.quiet ? new Promise((resolve) => this.idleWaiters.push(resolve)) : Promise.resolve();
    }

    async toggle() {
        this.element.hidden = !this.element.hidden;
        if (this.shown) {
            this.slider.focus();
            this.showReplayState();
        } else {
            this.pause();
            this.page.canvas.focus();
        }
        await this.quietCall('panel', { shown: this.shown });
    }

    // A call of the panel's own, once the worker is free; its reply is the page's to apply,
    // a frame the panel's. Null for a fault (the page has shown it) or a cancelled call.
    async quietCall(name, args) {
        while (this.page.client.busy || this.quiet) {
            await sleep(kRetryMs);
        }
        this.quiet = true;
        let reply;
        try {
            reply = await this.page.client.call(name, args);
        } finally {
            this.quiet = false;
            for (const resolve of this.idleWaiters.splice(0)) {
                resolve();
            }
        }
        if (reply.frame) {
            return reply.frame;
        }
        await this.page.apply(reply);
        return null;
    }

    // Every reply the page applies: the slider and the colouring follow the state, the figures
    // come with it, and a new state ends the last one's replay.
    update(reply) {
        const record = reply.record;
        if (record && this.pendingP === null) {
            this.slider.value = String(Math.round(record.probability * kSliderSteps));
            this.field.value = this.rules.formatProbability(record.probability);
        }
        if (record) {
            this.colouring.value = record.calmColours ? '1' : '0';
        }
        this.showLegend(record);
        const { calmColours, scale, ...state } = record ?? {};
        const key = JSON.stringify(state);
        const recoloured = key === this.stateKey && this.calm !== calmColours;
        this.calm = calmColours;
        if (key !== this.stateKey) {
            this.stateKey = key;
            this.resetReplay();
        }
        if (!this.shown) {
            return;
        }
        if (!record) {
            this.canReplay = { invasion: false, pathWave: false };
            this.figures.replaceChildren(element('caption', { textContent: kTexts.noLattice }));
        } else if (!reply.panel) {
            // A worker started anew (after Esc or a fault) knows nothing of the panel.
            this.quietCall('panel', { shown: true });
            return;
        } else {
            this.canReplay = reply.panel.canReplay;
            this.showFigures(reply.panel.figures);
        }
        if (recoloured && this.made[this.kindName]) {
            this.showFrame(this.frame);  // the frame on show, in the new colours
        } else {
            this.showReplayState();
        }
    }

    showFigures(lines) {
        this.figures.replaceChildren(...lines.map(([name, value]) => element('tr', {}, [
            element('td', { textContent: name }),
            element('td', {}, [element('b', { textContent: value })]),
        ])));
    }

    // The latest P asked for is drawn once the worker can take it; earlier ones are dropped.
    async ask(p) {
        this.pendingP = p;
        if (this.applying) {
            return;
        }
        this.applying = true;
        try {
            while (this.pendingP !== null) {
                while (this.page.client.busy || this.quiet || this.page.dialogOpen) {
                    await sleep(kRetryMs);
                }
                const next = this.pendingP;
                this.pendingP = null;
                if (this.page.state.record) {
                    await this.page.run('probability', { probability: next });
                }
            }
        } finally {
            this.applying = false;
        }
    }

    async onField() {
        const check = this.rules.checkProbability(this.field.value);
        if (!check.accepted) {
            await this.page.modal(() => messageBox(check.message));
            this.field.focus();
            this.field.select();
            return;
        }
        this.slider.value = String(Math.round(check.value * kSliderSteps));
        this.ask(check.value);
    }

    async onColouring() {
        const calm = this.colouring.value === '1';
        while (this.page.client.busy || this.quiet || this.page.dialogOpen) {
            await sleep(kRetryMs);
        }
        await this.page.run('colours', { calm });
    }

    get kindName() {
        return this.kind.value === '1' ? 'pathWave' : 'invasion';
    }

    onKind() {
        this.pause();
        this.frame = 0;
        if (this.made[this.kindName]) {
            this.showFrame(0);
        } else {
            this.showReplayState();
        }
    }

    // No frame of the present state yet: the buttons and the label say what can be replayed.
    resetReplay() {
        this.pause();
        this.generation = (this.generation ?? 0) + 1;
        this.made = { invasion: false, pathWave: false };
        this.cancelled = false;
        this.frame = 0;
        this.frames = 0;
        this.showReplayState();
    }

    showReplayState() {
        const can = this.canReplay[this.kindName];
        for (const b of Object.values(this.buttons)) {
            b.disabled = !can;
        }
        if (can && this.made[this.kindName]) {
            return;
        }
        this.clearView();
        this.label.textContent = can && this.cancelled ? kTexts.cancelled : can ? kTexts.notMade
            : this.kindName === 'invasion' ? kTexts.noInvasion : kTexts.noPath;
    }

    clearView() {
        const side = Math.round(kViewSide * (window.devicePixelRatio || 1));
        if (this.view.width !== side || this.view.height !== side) {
            this.view.width = side;
            this.view.height = side;
        }
        const context = this.view.getContext('2d');
        context.fillStyle = '#000';
        context.fillRect(0, 0, side, side);
        return context;
    }

    // Shows frame `frame` (the last where it is larger) of the chosen replay; false when there is
    // none or the state changed meanwhile.
    async showFrame(frame) {
        const kind = this.kindName;
        const generation = this.generation;
        const side = Math.round(kViewSide * (window.devicePixelRatio || 1));
        const args = { kind, frame, side };
        const f = this.made[kind] ? await this.quietCall('frame', args) : await this.firstFrame(args);
        if (!f || generation !== this.generation || kind !== this.kindName) {
            return false;
        }
        if (f.status !== 'shown') {
            this.made[kind] = false;
            this.showReplayState();
            if (f.status === 'memory') {
                this.label.textContent = kTexts.noMemory;
            }
            return false;
        }
        this.made[kind] = true;
        this.frame = f.frame;
        this.frames = f.frames;
        const context = this.clearView();
        const pixels = new ImageData(new Uint8ClampedArray(f.bytes), f.width, f.height);
        context.putImageData(pixels, Math.floor((side - f.width) / 2), Math.floor((side - f.height) / 2));
        this.label.textContent = frameLabel(f.frame, f.frames);
        return true;
    }

    // The first frame of a replay, which makes it, as the page's busy work; null when Esc
    // cancelled it or the module failed (the page rebuilds the worker then).
    async firstFrame(args) {
        while (this.page.client.busy || this.quiet || this.page.dialogOpen) {
            await sleep(kRetryMs);
        }
        const reply = await this.page.client.call('frame', args);
        if (reply.cancelled) {
            this.pause();
            this.cancelled = true;
            this.showReplayState();
            return null;
        }
        if (reply.fault) {
            await this.page.apply(reply);
            return null;
        }
        this.cancelled = false;
        return reply.frame;
    }

    speedFrames() {
        return Math.round(10 ** (kSpeedDecades * Number(this.speed.value) / kSpeedSteps));
    }

    async play() {
        if (!this.canReplay[this.kindName]) {
            return;
        }
        this.pause();
        // Playing from the click on, so that a Пауза meanwhile stops it before its first frame.
        this.playing = true;
        const generation = this.generation;
        const going = () => this.playing && generation === this.generation;
        if (!this.made[this.kindName] || this.frame + 1 >= this.frames) {
            if (!await this.showFrame(0) && going()) {
                this.pause();
            }
        }
        const tick = async () => {
            if (!going()) {
                return;
            }
            const shown = await this.showFrame(this.frame + this.speedFrames());
            if (going()) {
                if (!shown || this.frame + 1 >= this.frames) {
                    this.pause();
                } else {
                    this.timer = setTimeout(tick, kTickMs);
                }
            }
        };
        if (going()) {
            this.timer = setTimeout(tick, kTickMs);
        }
    }

    pause() {
        clearTimeout(this.timer);
        this.timer = 0;
        this.playing = false;
    }

    step() {
        this.pause();
        return this.showFrame(this.frame + 1);
    }

    rewind() {
        this.pause();
        return this.showFrame(0);
    }
}
