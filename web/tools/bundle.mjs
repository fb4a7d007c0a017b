// SPDX-License-Identifier: GPL-3.0-or-later
// node web/tools/bundle.mjs OUT.html: the page as one self-contained file, which works from
// file:// as well: the style sheet, the wasm module's script (the wasm inlined in it already),
// the worker's script and the page's modules all inline.
//
// The page's modules are joined in the order their imports need, each in a scope of its own
// whose exports become the importers' names. They keep to one form: `import { a, b } from
// './x.js';` lines, and `export` before a top-level function, class or const.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const page = join(web, 'page');
const read = (file) => readFileSync(file, 'utf8');
const kChartJs = join(web, 'node_modules', 'chart.js', 'dist', 'chart.umd.min.js');

const kImport = /^import \{([^}]*)\} from '\.\/([\w.]+)';\n/gm;
const kExport = /^export (?:async )?(?:function|class|const) (\w+)/gm;

function bundleModules(entry) {
    const order = [];
    const visit = (file) => {
        if (order.includes(file)) {
            return;
        }
        for (const [, , dependency] of read(join(page, file)).matchAll(kImport)) {
            visit(dependency);
        }
        order.push(file);
    };
    visit(entry);
    const scope = (file) => `module_${file.replace(/\W/g, '_')}`;
    return order.map((file) => {
        let text = read(join(page, file));
        const exports = [...text.matchAll(kExport)].map((m) => m[1]);
        text = text.replace(kImport, (line, names, dependency) =>
            `const {${names.replace(/ as /g, ': ')}} = ${scope(dependency)};\n`);
        text = text.replace(/^export /gm, '');
        const unread = text.match(/^\s*(import|export)\b.*$/m);
        if (unread) {
            throw new Error(`${file}: a form the bundle cannot join: ${unread[0]}`);
        }
        return `const ${scope(file)} = (() => {\n${text}\nreturn { ${exports.join(', ')} };\n})();\n`;
    }).join('\n');
}

// Script text inside <script>: nothing in it may close the element.
function scriptText(name, text) {
    if (/<\/script/i.test(text)) {
        throw new Error(`${name} holds "</script", which would end its element early`);
    }
    return text;
}

const out = process.argv[2];
const moduleScript = read(join(web, 'build', 'feldorin_web.js'));
let html = read(join(page, 'index.html'));
const replace = (from, to) => {
    if (!html.includes(from)) {
        throw new Error(`index.html no longer holds ${from}`);
    }
    html = html.replace(from, () => to);
};
replace('<link rel="stylesheet" href="style.css">', `<style>\n${read(join(page, 'style.css'))}</style>`);
replace('<link rel="stylesheet" href="panel.css">', `<style>\n${read(join(page, 'panel.css'))}</style>`);
replace('<script id="feldorin-module" src="feldorin_web.js"></script>',
    `<script id="feldorin-module">\n${scriptText('feldorin_web.js', moduleScript)}</script>\n` +
    `<script id="feldorin-worker" type="text/plain">\n${scriptText('worker.js', read(join(page, 'worker.js')))}</script>`);
// The curve dialog: its style, its worker's script and the plot's library (Chart.js, MIT).
replace('<link rel="stylesheet" href="curve.css">', `<style>\n${read(join(page, 'curve.css'))}</style>`);
replace('<script id="chart-js" src="chart.umd.min.js"></script>',
    `<script id="chart-js">\n${scriptText('chart.umd.min.js', read(kChartJs))}</script>\n` +
    `<script id="feldorin-curve-worker" type="text/plain">\n${scriptText('curve_worker.js', read(join(page, 'curve_worker.js')))}</script>`);
replace('<script type="module" src="main.js"></script>',
    `<script type="module">\n${scriptText('the page', bundleModules('main.js'))}</script>`);
writeFileSync(out, html);
