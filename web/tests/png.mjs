// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the PNG files that feldorin-cli and the page write (8-bit RGB or RGBA, not interlaced):
// the pixels as RGB bytes row by row, whether every one is opaque, and the text fields.
import { inflateSync } from 'node:zlib';

const kSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

function paeth(a, b, c) {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

export function readPng(bytes) {
    if (!bytes.subarray(0, 8).equals(kSignature)) {
        throw new Error('not a PNG file');
    }
    let width = 0;
    let height = 0;
    let channels = 3;
    const data = [];
    const text = {};
    for (let at = 8; at < bytes.length;) {
        const length = bytes.readUInt32BE(at);
        const type = bytes.toString('latin1', at + 4, at + 8);
        const body = bytes.subarray(at + 8, at + 8 + length);
        if (type === 'IHDR') {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0) {
                throw new Error('only 8-bit RGB or RGBA without interlacing is read here');
            }
            channels = body[9] === 6 ? 4 : 3;
        } else if (type === 'IDAT') {
            data.push(body);
        } else if (type === 'tEXt') {
            const zero = body.indexOf(0);
            text[body.toString('latin1', 0, zero)] = body.toString('latin1', zero + 1);
        } else if (type === 'iTXt') {
            const zero = body.indexOf(0);
            const key = body.toString('latin1', 0, zero);
            // Keyword, compression flag and method, language tag, translated keyword, then text.
            let rest = zero + 3;
            rest = body.indexOf(0, rest) + 1;
            rest = body.indexOf(0, rest) + 1;
            text[key] = body.toString('utf8', rest);
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(data));
    const n = channels;
    const stride = n * width;
    const pixels = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let x = 0; x < stride; ++x) {
            const a = x >= n ? pixels[y * stride + x - n] : 0;
            const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const c = x >= n && y > 0 ? pixels[(y - 1) * stride + x - n] : 0;
            const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
            pixels[y * stride + x] = (line[x] + predictor) & 0xff;
        }
    }
    if (n === 3) {
        return { width, height, rgb: pixels, opaque: true, text };
    }
    const rgb = Buffer.alloc(3 * width * height);
    let opaque = true;
    for (let k = 0; k < width * height; ++k) {
        pixels.copy(rgb, 3 * k, 4 * k, 4 * k + 3);
        opaque &&= pixels[4 * k + 3] === 255;
    }
    return { width, height, rgb, opaque, text };
}
