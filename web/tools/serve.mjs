// SPDX-License-Identifier: GPL-3.0-or-later
// node web/tools/serve.mjs [PORT]: the page on http://127.0.0.1:PORT/ (8080 unless given, 0 for
// any free port), its files read from web/page/ and the built module from web/build/, with the
// cross-origin isolation headers that SharedArrayBuffer (a threaded module) needs.
// /feldorin.html is the single file. Prints the address once it listens.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { dirname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const kTypes = {
    '.html': 'text/html; charset=utf-8',
    '.js': 'text/javascript; charset=utf-8',
    '.css': 'text/css; charset=utf-8',
};
const kBuilt = new Set(['feldorin_web.js', 'feldorin.html']);
// The plot's library, from the lock file's package.
const kLibraries = { 'chart.umd.min.js': join(web, 'node_modules', 'chart.js', 'dist', 'chart.umd.min.js') };

const server = createServer(async (request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const name = normalize(path === '/' ? 'index.html' : path.slice(1));
    const extension = name.slice(name.lastIndexOf('.'));
    if (name.includes('/') || name.startsWith('.') || !kTypes[extension]) {
        response.writeHead(404).end();
        return;
    }
    try {
        const body = await readFile(kLibraries[name] ?? join(web, kBuilt.has(name) ? 'build' : 'page', name));
        response.writeHead(200, {
            'Content-Type': kTypes[extension],
            'Cross-Origin-Opener-Policy': 'same-origin',
            'Cross-Origin-Embedder-Policy': 'require-corp',
            'Cache-Control': 'no-store',
        });
        response.end(body);
    } catch {
        response.writeHead(404).end();
    }
});

server.listen(Number(process.argv[2] ?? 8080), '127.0.0.1', () => {
    console.log(`http://127.0.0.1:${server.address().port}/`);
});
