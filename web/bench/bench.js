// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark page, served by web/tools/serve.mjs at /bench/: the web benchmark's rounds
// (web/bench/rounds.cpp) in a worker, as the page's model runs, with the threaded module when the
// page is cross-origin isolated and ?threads=0 is not given, the single-threaded one otherwise;
// ?ask=N has the model ask for N threads (all hardware threads unless given).
// Sets body[data-result] to the rounds as JSON (run.mjs reads it), or to {fault}.
const query = new URLSearchParams(location.search);
const threads = crossOriginIsolated && query.get('threads') !== '0';
const rounds = Number(query.get('rounds') ?? 7);
const ask = Number(query.get('ask') ?? 0);
const script = new URL(threads ? '../feldorin_web_threads.js' : '../feldorin_web.js', location.href).href;

// The worker made from a Blob, as the page's is, so the module is told where it lives.
function body(url, rounds, ask) {
    createFeldorin({ mainScriptUrlOrBlob: url, locateFile: (file) => new URL(file, url).href })
        .then((module) => {
            module.setLatticeThreads(ask);
            postMessage(module.benchRounds(rounds));
        })
        .catch((error) => postMessage({ fault: String(error) }));
}

const source = `importScripts(${JSON.stringify(script)});\n` +
    `(${body})(${JSON.stringify(script)}, ${rounds}, ${ask});`;
const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
worker.onmessage = (event) => {
    const result = { module: threads ? 'threads' : 'single', ...event.data };
    document.getElementById('result').textContent = JSON.stringify(result, null, 1);
    document.body.dataset.result = JSON.stringify(result);
    worker.terminate();
};
worker.onerror = (event) => {
    document.body.dataset.result = JSON.stringify({ fault: event.message || 'worker error' });
};
