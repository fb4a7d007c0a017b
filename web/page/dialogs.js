// SPDX-License-Identifier: GPL-3.0-or-later
// The window's dialogs as modal <dialog> elements of the page: a message box, the About box, the
// keys box, the parameters dialog and the seed dialog. Each returns a promise of its answer; Enter
// chooses OK and Esc cancels, as in the window. The fields are checked by the C++ rules of the
// window (checkParams, parseSeed), and a refusal is the window's: its warning, then the field
// with the fault focused and selected.

const kAppName = 'Фельдорин';

function byId(id) {
    return document.getElementById(id);
}

// Shows a modal dialog and resolves with what `settle` is called with; Esc resolves with null.
function modal(dialog, setUp) {
    return new Promise((resolve) => {
        const done = (value) => {
            dialog.removeEventListener('cancel', onCancel);
            dialog.close();
            resolve(value);
        };
        const onCancel = (event) => {
            event.preventDefault();
            done(null);
        };
        dialog.addEventListener('cancel', onCancel);
        dialog.showModal();
        setUp(done);
    });
}

// A form's OK (its submit, which Enter in a field gives too) and its Отмена button.
function formAnswers(form, onOk, done) {
    form.onsubmit = (event) => {
        event.preventDefault();
        onOk();
    };
    const cancel = form.querySelector('[data-cancel]');
    if (cancel) {
        cancel.onclick = () => done(null);
    }
}

export function messageBox(text) {
    const dialog = byId('message-box');
    dialog.querySelector('[data-title]').textContent = kAppName;
    dialog.querySelector('[data-text]').textContent = text;
    return modal(dialog, (done) => {
        const form = dialog.querySelector('form');
        formAnswers(form, () => done(true), done);
        form.querySelector('[type=submit]').focus();
    });
}

export function aboutBox(version) {
    const dialog = byId('about-box');
    dialog.querySelector('[data-text]').textContent = `${kAppName}\nВерсия ${version}`;
    return modal(dialog, (done) => {
        const form = dialog.querySelector('form');
        formAnswers(form, () => done(true), done);
        form.querySelector('[type=submit]').focus();
    });
}

export function keysBox(texts) {
    const dialog = byId('keys-box');
    dialog.querySelector('[data-title]').textContent = texts.keyHelpTitle;
    const table = dialog.querySelector('tbody');
    table.replaceChildren();
    for (const line of texts.keyHelp) {
        const row = table.insertRow();
        const keys = document.createElement('b');
        keys.textContent = line.keys;
        row.insertCell().append(keys);
        row.insertCell().textContent = line.action;
    }
    return modal(dialog, (done) => {
        const form = dialog.querySelector('form');
        formAnswers(form, () => done(true), done);
        form.querySelector('[type=submit]').focus();
    });
}

// Resolves with {sizeX, sizeY, probability} when accepted, null when cancelled.
export function paramsDialog(prefill, rules) {
    const dialog = byId('params-dialog');
    const form = dialog.querySelector('form');
    const fields = {
        sizeX: form.elements.sizeX,
        sizeY: form.elements.sizeY,
        probability: form.elements.probability,
    };
    fields.sizeX.value = rules.formatSize(prefill.sizeX);
    fields.sizeY.value = rules.formatSize(prefill.sizeY);
    fields.probability.value = rules.formatProbability(prefill.probability);
    return modal(dialog, (done) => {
        formAnswers(form, async () => {
            const check = rules.checkParams(fields.probability.value, fields.sizeX.value,
                fields.sizeY.value);
            if (check.accepted) {
                done(check.values);
                return;
            }
            await messageBox(check.message);
            fields[check.failed].focus();
            fields[check.failed].select();
        }, done);
        // OK is the first stop of the tab order, and the dialog opens on it.
        form.querySelector('[type=submit]').focus();
    });
}

// Resolves with the seed when accepted, null when cancelled.
export function seedDialog(prefill, rules, texts) {
    const dialog = byId('seed-dialog');
    const form = dialog.querySelector('form');
    const field = form.elements.seed;
    field.value = String(prefill);
    return modal(dialog, (done) => {
        formAnswers(form, async () => {
            const seed = rules.parseSeed(field.value);
            if (seed !== null) {
                done(seed);
                return;
            }
            await messageBox(texts.seedMessage);
            field.focus();
            field.select();
        }, done);
        field.focus();
        field.select();
    });
}
