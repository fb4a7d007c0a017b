// SPDX-License-Identifier: GPL-3.0-or-later
// The curve dialog's worker: the curve pass of the wasm module, one size after another, apart from
// the lattice's worker so that the lattice stays usable while it runs. The page starts it from its
// source text, after the module's (createFeldorin), and ends it to cancel a run.
//
// A run is one message {sizes: [{x, y}], probabilities, samples, seed}; the answers are
// {progress: {size, done}} now and then, {size, table} as each size ends (the table as
// `feldorin-cli curve --format csv` gives its first thirteen columns), or {size, error}.
'use strict';

// Progress more often than this is not seen, and a lattice of a few cells traces thousands of
// samples a second.
const kProgressInterval = 50;

const ready = createFeldorin();

onmessage = async (event) => {
    const module = await ready;
    const { sizes, probabilities, samples, seed } = event.data;
    for (let size = 0; size < sizes.length; ++size) {
        let shown = 0;
        const answer = module.traceCurveTable(sizes[size].x, sizes[size].y, probabilities, samples,
            seed, (done) => {
                const now = performance.now();
                if (now - shown >= kProgressInterval) {
                    shown = now;
                    postMessage({ progress: { size, done } });
                }
            });
        if (answer.error !== undefined) {
            postMessage({ size, error: answer.error });
            return;
        }
        postMessage({ size, table: answer.table });
    }
};
