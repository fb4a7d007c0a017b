// SPDX-License-Identifier: GPL-3.0-or-later
// The window's "Кривая перколяции" on the page: the same fields, prefill, checks and status lines,
// with the curve pass in a worker of its own (curve_worker.js) in place of the window's child
// feldorin-cli, so the lattice stays usable while it runs. Opened by the document's
// `feldorin:curve` event. Not modal, as the window's is a window of its own. The plot (Chart.js)
// shows, per size, the fraction of samples whose largest cluster joins the left and right edges
// (solid) and of those with any such cluster (dashed), each with its 95 % band, and the threshold
// as a dotted line; "Сохранить PNG..." and "Сохранить CSV..." download the plot and the window's
// table (the tool's rows of every size with a `size` column first).
import { messageBox } from './dialogs.js';

// The known site-percolation threshold of the square lattice, marked on the plot.
const kThreshold = 0.5927;
// The bar's steps within one size, as the window's.
const kStepsPerSize = 1000;
const kPrefill = { sizes: '32,64,128,256', samples: '200', range: '0.55:0.65:0.002', seed: '1' };

const kMarkup = `
<h1 id="curve-title">Кривая перколяции<button type="button" data-close aria-label="Закрыть">×</button></h1>
<div class="fields">
  <label for="curve-sizes">Размеры (стороны или XxY)</label>
  <input id="curve-sizes" name="sizes" autocomplete="off" spellcheck="false">
  <label for="curve-samples">Образцов на P</label>
  <input id="curve-samples" name="samples" autocomplete="off" spellcheck="false" inputmode="numeric">
  <label for="curve-range">P (от:до:шаг или список)</label>
  <input id="curve-range" name="range" autocomplete="off" spellcheck="false">
  <label for="curve-seed">Зерно</label>
  <input id="curve-seed" name="seed" autocomplete="off" spellcheck="false">
</div>
<div class="run">
  <button type="button" data-build>Построить</button>
  <button type="button" data-cancel disabled>Отмена</button>
  <progress max="1" value="0"></progress>
</div>
<div class="status" data-status></div>
<div class="plot"><canvas aria-label="График"></canvas></div>
<div class="saves">
  <button type="button" data-save-png disabled>Сохранить PNG...</button>
  <button type="button" data-save-csv disabled>Сохранить CSV...</button>
</div>`;

// Qt's QColor::fromHsvF, as the window spreads its hues.
function hsv(h, s, v, alpha = 1) {
    const f = (n) => {
        const k = (n + h * 6) % 6;
        return Math.round(255 * (v - v * s * Math.max(0, Math.min(k, 4 - k, 1))));
    };
    return `rgba(${f(5)}, ${f(3)}, ${f(1)}, ${alpha})`;
}

// The module's script and the curve worker's, as one classic worker's source: inline in the
// single file, fetched beside the page when it is served.
async function workerUrl() {
    const module = document.getElementById('feldorin-module');
    const worker = document.getElementById('feldorin-curve-worker');
    const moduleText = module.src ? await (await fetch(module.src)).text() : module.textContent;
    const workerText = worker ? worker.textContent : await (await fetch('curve_worker.js')).text();
    return URL.createObjectURL(new Blob([`${moduleText}\n${workerText}`], { type: 'text/javascript' }));
}

function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
}

export class CurveDialog {
    // `page` gives the rules (the module) and modal(show), which keeps the page's keys away
    // while a message box is up.
    constructor(page) {
        this.page = page;
        this.rules = page.rules;
        this.dialog = document.createElement('dialog');
        this.dialog.id = 'curve-dialog';
        this.dialog.setAttribute('aria-labelledby', 'curve-title');
        this.dialog.innerHTML = kMarkup;
        document.body.append(this.dialog);
        const at = (selector) => this.dialog.querySelector(selector);
        this.fields = {
            sizes: at('#curve-sizes'), samples: at('#curve-samples'), range: at('#curve-range'),
            seed: at('#curve-seed'),
        };
        for (const [name, field] of Object.entries(this.fields)) {
            field.value = kPrefill[name];
        }
        this.buttons = {
            build: at('[data-build]'), cancel: at('[data-cancel]'), savePng: at('[data-save-png]'),
            saveCsv: at('[data-save-csv]'),
        };
        this.progress = at('progress');
        this.status = at('[data-status]');
        this.canvas = at('canvas');
        this.worker = null;
        this.url = null;
        // The run in progress, the curves plotted and the count of sizes their hues are spread
        // over; the plot of the last complete run, put back when a run is cancelled or fails.
        this.run = null;
        this.curves = [];
        this.plotSizes = 0;
        this.previous = { curves: [], plotSizes: 0 };
        this.chart = null;
        this.listen();
        this.setRunning(false);
    }

    listen() {
        document.addEventListener('feldorin:curve', () => this.open());
        this.buttons.build.onclick = () => this.start();
        this.buttons.cancel.onclick = () => this.cancel();
        this.buttons.savePng.onclick = () => this.savePng();
        this.buttons.saveCsv.onclick = () => this.saveCsv();
        this.dialog.querySelector('[data-close]').onclick = () => this.dialog.close();
        // Typing here is not the picture's keys; Esc closes, as the window's, and a run goes on.
        this.dialog.addEventListener('keydown', (event) => {
            event.stopPropagation();
            if (event.key === 'Escape') {
                event.preventDefault();
                this.dialog.close();
            }
        });
    }

    open() {
        if (!this.dialog.open) {
            this.dialog.show();
            this.plot();
        }
        this.fields.sizes.focus();
    }

    // What "Построить" does: false, with the window's warning and the field focused and
    // selected, when a value is refused.
    async start() {
        if (this.run) {
            return false;
        }
        const f = this.fields;
        const check = this.rules.checkCurveFields(f.sizes.value, f.samples.value.trim(),
            f.range.value, f.seed.value.trim());
        if (!check.accepted) {
            const field = f[check.failed];
            await this.page.modal(() => messageBox(check.message));
            field.focus();
            field.select();
            return false;
        }
        const run = { ...check.run, next: 0 };
        this.run = run;
        this.previous = { curves: this.curves, plotSizes: this.plotSizes };
        this.curves = [];
        this.plotSizes = check.run.sizes.length;
        this.progress.max = this.plotSizes * kStepsPerSize;
        this.progress.value = 0;
        this.setRunning(true);
        this.plot();
        this.showNext();
        await this.startWorker();
        if (this.run !== run) {
            return true; // cancelled while the worker was being made
        }
        this.worker.postMessage({
            sizes: check.run.sizes, probabilities: check.run.probabilities,
            samples: check.run.samples, seed: check.run.seed,
        });
        return true;
    }

    async startWorker() {
        if (this.worker) {
            return;
        }
        this.url ??= await workerUrl();
        this.worker = new Worker(this.url);
        this.worker.onmessage = (event) => this.onAnswer(event.data);
        this.worker.onerror = (event) => {
            event.preventDefault();
            this.worker.terminate();
            this.worker = null;
            if (this.run) {
                this.fail(`Расчет кривой прерван ошибкой: ${event.message || 'worker error'}`);
            }
        };
    }

    showNext() {
        const run = this.run;
        const size = run.sizes[run.next];
        this.status.textContent = this.rules.curveStatusRunning(run.next, run.sizes.length, size.x,
            size.y);
    }

    onAnswer(answer) {
        const run = this.run;
        if (!run) {
            return;
        }
        if (answer.progress) {
            const within = Math.floor(answer.progress.done * kStepsPerSize / run.samples);
            this.progress.value = answer.progress.size * kStepsPerSize + within;
            return;
        }
        if (answer.error !== undefined) {
            this.fail(`Расчет кривой завершился с ошибкой:\n${answer.error}`);
            return;
        }
        const read = this.rules.parseCurveCsv(answer.table);
        if (!read.ok) {
            this.fail(`Не удалось прочесть таблицу кривой. ${read.message}`);
            return;
        }
        const size = run.sizes[run.next];
        this.curves.push({ sizeX: size.x, sizeY: size.y, points: read.points });
        ++run.next;
        this.progress.value = run.next * kStepsPerSize;
        this.plot();
        if (run.next < run.sizes.length) {
            this.showNext();
            return;
        }
        this.status.textContent = this.rules.curveStatusDone(run.sizes.length);
        this.endRun();
    }

    // What "Отмена" does: the worker ended at once (endRun), the plot there was before put back.
    cancel() {
        const run = this.run;
        if (!run) {
            return;
        }
        this.status.textContent = this.rules.curveStatusCancelled(run.next, run.sizes.length);
        this.keepPreviousPlot();
        this.endRun();
    }

    async fail(message) {
        this.status.textContent = this.rules.curveStatusStopped();
        this.keepPreviousPlot();
        this.endRun();
        await this.page.modal(() => messageBox(message));
    }

    keepPreviousPlot() {
        this.curves = this.previous.curves;
        this.plotSizes = this.previous.plotSizes;
        this.previous = { curves: [], plotSizes: 0 };
        this.progress.value = 0;
        this.plot();
    }

    // The worker goes with its run: the heap a large lattice grew it to is never given back.
    endRun() {
        this.worker?.terminate();
        this.worker = null;
        this.run = null;
        this.setRunning(false);
    }

    setRunning(running) {
        this.dialog.dataset.running = String(running);
        this.buttons.build.disabled = running;
        this.buttons.cancel.disabled = !running;
        this.buttons.savePng.disabled = running || this.curves.length === 0;
        this.buttons.saveCsv.disabled = running || this.curves.length === 0;
    }

    // The datasets of the curves as the window's series: per size its bands (a lower edge and an
    // upper one filled down to it) and lines, then the threshold.
    datasets() {
        const sets = [];
        const sizes = Math.max(this.plotSizes, 1);
        this.curves.forEach((curve, i) => {
            const hue = 0.62 - 0.62 * i / sizes;
            const colour = hsv(hue, 0.85, 0.8);
            const band = hsv(hue, 0.85, 0.8, 0.18);
            const name = `${curve.sizeX} × ${curve.sizeY}`;
            const series = (mid, low, high, dash, what) => {
                const of = (key) => curve.points.map((point) => ({ x: point.p, y: point[key] }));
                const edge = { pointRadius: 0, borderWidth: 0, inLegend: false };
                sets.push({ ...edge, label: `${name}${what} (нижняя)`, data: of(low) });
                sets.push({ ...edge, label: `${name}${what} (верхняя)`, data: of(high), fill: '-1',
                    backgroundColor: band });
                sets.push({ label: `${name}${what}`, data: of(mid), borderColor: colour,
                    backgroundColor: colour, borderWidth: 2, borderDash: dash, pointRadius: 0,
                    fill: false, inLegend: true, size: curve, kind: mid });
            };
            series('spanning', 'spanningLow', 'spanningHigh', [], ': наибольший кластер');
            series('anySpanning', 'anySpanningLow', 'anySpanningHigh', [8, 4], ': любой кластер');
        });
        sets.push({ label: 'p_c ≈ 0.5927', data: [{ x: kThreshold, y: 0 }, { x: kThreshold, y: 1 }],
            borderColor: '#000', backgroundColor: '#000', borderWidth: 1, borderDash: [2, 3],
            pointRadius: 0, fill: false, inLegend: true });
        return sets;
    }

    // The P axis spans every P plotted and the threshold, as the window's.
    xRange() {
        let low = kThreshold;
        let high = kThreshold;
        for (const curve of this.curves) {
            for (const point of curve.points) {
                low = Math.min(low, point.p);
                high = Math.max(high, point.p);
            }
        }
        return { min: low, max: high > low ? high : low + 0.01 };
    }

    plot() {
        if (!this.dialog.open) {
            return;
        }
        if (!this.chart) {
            this.chart = this.makeChart();
        }
        const range = this.xRange();
        this.chart.data.datasets = this.datasets();
        this.chart.options.scales.x.min = range.min;
        this.chart.options.scales.x.max = range.max;
        this.chart.update('none');
    }

    makeChart() {
        // A white sheet under the plot, so that the saved PNG is not transparent.
        const sheet = {
            id: 'sheet',
            beforeDraw: (chart) => {
                const { ctx } = chart;
                ctx.save();
                ctx.fillStyle = '#fff';
                ctx.fillRect(0, 0, chart.width, chart.height);
                ctx.restore();
            },
        };
        const axis = (title) => ({ type: 'linear', title: { display: true, text: title } });
        return new Chart(this.canvas, {
            type: 'line',
            data: { datasets: [] },
            plugins: [sheet],
            options: {
                animation: false,
                responsive: true,
                maintainAspectRatio: false,
                parsing: false,
                events: [],
                scales: { x: axis('P'), y: { ...axis('доля образцов (полосы: 95 %)'), min: 0, max: 1 } },
                plugins: {
                    title: { display: true, text: 'Доля образцов с кластером от левого края до правого' },
                    legend: {
                        position: 'right',
                        maxWidth: 300,
                        labels: { filter: (item, data) => data.datasets[item.datasetIndex].inLegend,
                            boxHeight: 2, font: { size: 11 } },
                    },
                    tooltip: { enabled: false },
                },
            },
        });
    }

    savePng() {
        this.canvas.toBlob((blob) => download(blob, 'curve.png'), 'image/png');
    }

    saveCsv() {
        download(new Blob([this.rules.sizedCurveCsv(this.curves)], { type: 'text/csv' }), 'curve.csv');
    }
}
