// SPDX-License-Identifier: GPL-3.0-or-later
// The page's end of the worker that holds the model. One call at a time; while it runs the page
// is busy. Cancelling ends the worker at once and starts a new one, which is given the record of
// the state before the call: the state is fixed by it (size, P, seed and ops), so the rebuilt
// worker holds exactly what the old one held before the cancelled call.

// The threaded module's script, beside the page. Served with the cross-origin isolation headers
// the page may share memory between workers, and the worker runs it; anywhere else (the single
// file from file://) the worker runs the single-threaded module inline in the page.
const kThreadedModule = 'feldorin_web_threads.js';

export function threadsAllowed() {
    return globalThis.crossOriginIsolated === true;
}

// The worker's script: the module's text before the worker's, or, with threads, the threaded
// module imported by its address. A worker made from a Blob has no address of its own to find
// files beside, so the module is told where it lives: its pthreads' workers load it from there,
// and their own script (the module's .worker.js) beside it. Where the threaded module cannot be
// had (the single file copied alone to an isolating server), the worker runs `moduleText`.
export function workerScript(moduleText, workerText, threads = threadsAllowed()) {
    if (!threads) {
        return `${moduleText}\n${workerText}`;
    }
    const url = JSON.stringify(new URL(kThreadedModule, document.baseURI).href);
    return `try {\n    importScripts(${url});\n    self.feldorinModuleUrl = ${url};\n} catch {}\n` +
        `if (!self.feldorinModuleUrl) {\n${moduleText}\n}\n${workerText}`;
}

export class ModelClient {
    // `workerSource`: the module's and the worker's script text, run as one classic worker.
    // `onBusy(busy)` is told when a call starts and when the last one ends.
    constructor(workerSource, onBusy) {
        this.url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
        this.onBusy = onBusy;
        this.pending = null;
        this.record = null;
        this.threads = 1; // as the worker last said
        this.start();
    }

    start() {
        this.worker = new Worker(this.url);
        this.worker.onmessage = (event) => this.settle(event.data);
        this.worker.onerror = (event) => {
            event.preventDefault();
            this.settle({ fault: event.message || 'worker error' });
        };
    }

    get busy() {
        return this.pending !== null;
    }

    // Resolves with the worker's reply ({outcome, menuItems, record, picture} or {fault}), or
    // with {cancelled: true} when cancel() ended it.
    call(name, args = {}) {
        if (this.pending) {
            throw new Error(`a call to the worker is running: ${name} must wait`);
        }
        return new Promise((resolve) => {
            this.pending = resolve;
            this.onBusy(true);
            this.worker.postMessage({ call: name, ...args });
        });
    }

    settle(reply) {
        const resolve = this.pending;
        this.pending = null;
        if (reply.record !== undefined) {
            this.record = reply.record;
        }
        if (reply.threads !== undefined) {
            this.threads = reply.threads;
        }
        this.onBusy(false);
        if (resolve) {
            resolve(reply);
        }
    }

    // Ends the running call, if any, and rebuilds the state of the last reply in a new worker.
    // Resolves with the rebuild's reply (null when there was no lattice to rebuild).
    async cancel() {
        if (!this.pending) {
            return null;
        }
        const resolve = this.pending;
        this.pending = null;
        this.worker.terminate();
        this.start();
        resolve({ cancelled: true });
        return this.rebuild();
    }

    // After a fault, or a cancel: a new worker holding the last reply's state.
    async rebuild() {
        if (this.pending) {
            return null;
        }
        if (!this.record) {
            return this.call('state');
        }
        return this.call('restore', { record: this.record });
    }

    // After a fault of the module, whose instance is then lost.
    restart() {
        this.worker.terminate();
        this.pending = null;
        this.start();
        return this.rebuild();
    }
}
