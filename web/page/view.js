// SPDX-License-Identifier: GPL-3.0-or-later
// The picture on the page: one cell a CSS pixel at factor 1, at whole factors when zoomed (the
// window's ZoomView, in CSS pixels), never smoothed. The canvas's backing store has one pixel per
// device pixel, so the picture stays crisp at any devicePixelRatio: each cell covers the device
// pixels whose centres fall inside it.

export class View {
    constructor(canvas, module) {
        this.canvas = canvas;
        this.context = canvas.getContext('2d', { alpha: false });
        this.zoom = new module.ZoomView();
        this.picture = null; // a canvas of X × Y pixels, one a cell
        this.deviceWidth = 0;
        this.deviceHeight = 0;
        this.observe();
    }

    // The canvas fills the page; its backing store follows the device pixels it covers, as the
    // browser counts them (devicePixelContentBoxSize) where that agrees with the ratio, which an
    // emulated ratio (a headless browser's) does not change. A new ratio (the browser's zoom)
    // repaints too.
    observe() {
        const resize = (entry) => {
            const box = entry?.devicePixelContentBoxSize?.[0];
            const ratio = window.devicePixelRatio || 1;
            const width = Math.round(this.canvas.clientWidth * ratio);
            const height = Math.round(this.canvas.clientHeight * ratio);
            const exact = box && Math.abs(box.inlineSize - width) <= 1 &&
                Math.abs(box.blockSize - height) <= 1;
            this.deviceWidth = exact ? box.inlineSize : width;
            this.deviceHeight = exact ? box.blockSize : height;
            this.zoom.setWindow(this.canvas.clientWidth, this.canvas.clientHeight);
            this.paint();
        };
        new ResizeObserver((entries) => resize(entries[0])).observe(this.canvas);
        const watchRatio = () => {
            matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener('change',
                () => {
                    resize(null);
                    watchRatio();
                }, { once: true });
        };
        watchRatio();
        resize(null);
    }

    // A new picture from the worker: X × Y pixels of R, G, B, A bytes.
    show(picture) {
        if (!picture) {
            this.picture = null;
            this.paint();
            return;
        }
        if (!this.picture || this.picture.width !== picture.x || this.picture.height !== picture.y) {
            this.picture = document.createElement('canvas');
            this.picture.width = picture.x;
            this.picture.height = picture.y;
        }
        const pixels = new ImageData(new Uint8ClampedArray(picture.bytes), picture.x, picture.y);
        this.picture.getContext('2d').putImageData(pixels, 0, 0);
        this.zoom.setPicture(picture.x, picture.y);
        this.paint();
    }

    get factor() {
        return this.zoom.factor();
    }

    // The CSS pixel of the page where the picture's cell (0, 0) starts.
    get origin() {
        return { x: this.zoom.originX(), y: this.zoom.originY() };
    }

    paint() {
        const { canvas, context } = this;
        if (canvas.width !== this.deviceWidth || canvas.height !== this.deviceHeight) {
            canvas.width = this.deviceWidth;
            canvas.height = this.deviceHeight;
        }
        context.setTransform(1, 0, 0, 1, 0, 0);
        context.fillStyle = '#000';
        context.fillRect(0, 0, canvas.width, canvas.height);
        if (!this.picture) {
            return;
        }
        context.imageSmoothingEnabled = false;
        const scaleX = canvas.width / Math.max(1, canvas.clientWidth);
        const scaleY = canvas.height / Math.max(1, canvas.clientHeight);
        const f = this.factor;
        context.setTransform(scaleX * f, 0, 0, scaleY * f, scaleX * this.zoom.originX(),
            scaleY * this.zoom.originY());
        context.drawImage(this.picture, 0, 0);
    }

    // The view's commands, each followed by a repaint.
    zoomAtCentre(factor) { this.zoom.zoomAtCentre(factor); this.paint(); }
    zoomSteps(steps, x, y) { this.zoom.zoomSteps(steps, x, y); this.paint(); }
    zoomToFit() { this.zoom.zoomToFit(); this.paint(); }
    pan(dx, dy) { this.zoom.pan(dx, dy); this.paint(); }
    panTenth(dirX, dirY) { this.zoom.panTenth(dirX, dirY); this.paint(); }

    // The picture at the present factor (factor × factor pixels a cell), as the window saves and
    // copies it; null when it is larger than a canvas may be.
    scaled() {
        const f = this.factor;
        const width = this.picture.width * f;
        const height = this.picture.height * f;
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const context = canvas.getContext('2d');
        if (!context || canvas.width !== width || canvas.height !== height) {
            return null;
        }
        context.imageSmoothingEnabled = false;
        context.drawImage(this.picture, 0, 0, width, height);
        return canvas;
    }
}
