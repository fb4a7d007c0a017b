// SPDX-License-Identifier: GPL-3.0-or-later
// The model's side of the page: one Lattice of the wasm module, which runs every call to its end.
// The page starts this worker from its source text, after the module's (createFeldorin), and
// ends it to cancel a call; the state is then rebuilt from its record by `restore`.
'use strict';

let lattice = null;
let threads = 1; // the threads the model's passes run on
// The panel is open: every reply brings its figures (worked out once for each state).
let panelShown = false;

// What the page keeps after every call: the menu, the record, and the picture when it changed
// (its bytes moved, not copied, to the page).
function reply(outcome) {
    const message = {
        outcome,
        menuItems: lattice.menuItems(),
        record: lattice.record(),
        picture: null,
        threads,
        panel: panelShown && lattice.hasLattice() ? {
            figures: lattice.panel().figures(),
            canReplay: lattice.panel().canReplay(),
        } : null,
    };
    const transfer = [];
    if (outcome && outcome.pictureChanged && lattice.hasLattice()) {
        const bytes = lattice.picture().slice();
        message.picture = { x: lattice.pictureX(), y: lattice.pictureY(), bytes: bytes.buffer };
        transfer.push(bytes.buffer);
    }
    postMessage(message, transfer);
}

const calls = {
    command: (m) => lattice.command(m.id),
    acceptParams: (m) => lattice.acceptParams(m.sizeX, m.sizeY, m.probability),
    seedDialog: () => lattice.seedDialog(),
    acceptSeed: (m) => lattice.acceptSeed(m.seed),
    restore: (m) => lattice.restore(m.record),
    state: () => null,
    probability: (m) => lattice.probability(m.probability),
    colours: (m) => lattice.setCalmColours(m.calm),
    panel: (m) => {
        panelShown = m.shown;
        return null;
    },
};

// The threaded module imported by its address (see model_client.js) is told it, so that its
// pthreads' workers find it and their own script beside it.
const moduleUrl = self.feldorinModuleUrl;
const moduleOptions = moduleUrl ? {
    mainScriptUrlOrBlob: moduleUrl,
    locateFile: (name) => new URL(name, moduleUrl).href,
} : {};

// A frame of the panel's replay, its pixels moved to the page: {frame} and nothing of the state.
function replayFrame(m) {
    const frame = lattice.panel().frame(m.kind, m.frame, m.side);
    const transfer = [];
    if (frame.bytes) {
        frame.bytes = frame.bytes.slice().buffer;
        transfer.push(frame.bytes);
    }
    postMessage({ frame }, transfer);
}

const ready = createFeldorin(moduleOptions).then((module) => {
    lattice = new module.Lattice();
    threads = module.threaded() ? module.latticeThreads() : 1;
});

onmessage = async (event) => {
    await ready;
    try {
        if (event.data.call === 'frame') {
            replayFrame(event.data);
        } else {
            reply(calls[event.data.call](event.data));
        }
    } catch (error) {
        // A fault of the module (it ran out of memory where nothing could be refused): the page
        // shows it and rebuilds the worker.
        postMessage({ fault: String(error && error.message ? error.message : error) });
    }
};
