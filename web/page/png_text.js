// SPDX-License-Identifier: GPL-3.0-or-later
// A PNG file of a canvas carrying text fields, as the window's saved pictures do: the browser's
// PNG with a tEXt chunk for each Latin-1 field and an iTXt (UTF-8) chunk for any other, placed
// after the header.

const kCrcTable = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
        let c = n;
        for (let k = 0; k < 8; ++k) {
            c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        }
        table[n] = c >>> 0;
    }
    return table;
})();

function crc32(bytes) {
    let c = 0xffffffff;
    for (const b of bytes) {
        c = kCrcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    }
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
    const bytes = new Uint8Array(12 + body.length);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, body.length);
    for (let k = 0; k < 4; ++k) {
        bytes[4 + k] = type.charCodeAt(k);
    }
    bytes.set(body, 8);
    view.setUint32(8 + body.length, crc32(bytes.subarray(4, 8 + body.length)));
    return bytes;
}

function latin1(text) {
    return Uint8Array.from(text, (c) => c.charCodeAt(0));
}

function textChunk(key, value) {
    if (/^[\x20-\x7e\xa0-\xff]*$/.test(value)) {
        return chunk('tEXt', latin1(`${key}\0${value}`));
    }
    // Keyword, no compression, no language tag nor translated keyword, then the UTF-8 text.
    const head = latin1(`${key}\0\0\0\0\0`);
    const text = new TextEncoder().encode(value);
    const body = new Uint8Array(head.length + text.length);
    body.set(head);
    body.set(text, head.length);
    return chunk('iTXt', body);
}

// Resolves with the PNG bytes of `canvas` and the [key, value] `fields`.
export async function pngWithText(canvas, fields) {
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const png = new Uint8Array(await blob.arrayBuffer());
    // The signature (8 bytes) and the IHDR chunk (25) come first.
    const headerEnd = 8 + 25;
    const chunks = fields.map(([key, value]) => textChunk(key, value));
    const size = png.length + chunks.reduce((sum, c) => sum + c.length, 0);
    const out = new Uint8Array(size);
    out.set(png.subarray(0, headerEnd));
    let at = headerEnd;
    for (const c of chunks) {
        out.set(c, at);
        at += c.length;
    }
    out.set(png.subarray(headerEnd), at);
    return out;
}
