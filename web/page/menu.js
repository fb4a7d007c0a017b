// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu: the items the C++ gives (MenuItems()), each checkable one with its mark, the
// separator as a line. Opened by the right button at the pointer, or by the menu key or
// Shift+F10 at the page's centre; the arrows, Home and End move, Enter or Space choose, Esc or a
// click elsewhere closes it.

export class ContextMenu {
    // `onChoose(id)` runs the chosen command.
    constructor(element, onChoose) {
        this.element = element;
        this.onChoose = onChoose;
        this.returnFocus = null;
        element.addEventListener('keydown', (event) => this.onKey(event));
        element.addEventListener('click', (event) => {
            const item = event.target.closest('[data-id]');
            if (item) {
                this.choose(Number(item.dataset.id));
            }
        });
        element.addEventListener('contextmenu', (event) => event.preventDefault());
        document.addEventListener('pointerdown', (event) => {
            if (this.isOpen && !element.contains(event.target)) {
                this.close();
            }
        }, true);
    }

    get isOpen() {
        return !this.element.hidden;
    }

    get entries() {
        return [...this.element.querySelectorAll('[data-id]')];
    }

    open(items, x, y) {
        const menu = this.element;
        menu.replaceChildren();
        for (const item of items) {
            if (item.id === 0) {
                const line = document.createElement('div');
                line.setAttribute('role', 'separator');
                menu.append(line);
                continue;
            }
            const entry = document.createElement('div');
            entry.dataset.id = String(item.id);
            entry.tabIndex = -1;
            entry.textContent = item.text;
            // An item without its mark shows no box either, as in the window.
            entry.setAttribute('role', item.checked ? 'menuitemcheckbox' : 'menuitem');
            if (item.checked) {
                entry.setAttribute('aria-checked', 'true');
            }
            menu.append(entry);
        }
        this.returnFocus = document.activeElement;
        menu.hidden = false;
        // Inside the page, as a desktop menu is inside the screen.
        const width = menu.offsetWidth;
        const height = menu.offsetHeight;
        menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - width))}px`;
        menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - height))}px`;
        this.focus(0);
    }

    close() {
        this.element.hidden = true;
        this.returnFocus?.focus?.();
    }

    focus(index) {
        const entries = this.entries;
        if (entries.length > 0) {
            entries[(index + entries.length) % entries.length].focus();
        }
    }

    choose(id) {
        this.close();
        this.onChoose(id);
    }

    onKey(event) {
        const entries = this.entries;
        const at = entries.indexOf(document.activeElement);
        const keys = {
            ArrowDown: () => this.focus(at + 1),
            ArrowUp: () => this.focus(at < 0 ? -1 : at - 1),
            Home: () => this.focus(0),
            End: () => this.focus(-1),
            Escape: () => this.close(),
            Tab: () => this.close(),
            Enter: () => at >= 0 && this.choose(Number(entries[at].dataset.id)),
            ' ': () => at >= 0 && this.choose(Number(entries[at].dataset.id)),
        };
        if (keys[event.key]) {
            event.preventDefault();
            event.stopPropagation();
            keys[event.key]();
        }
    }
}
