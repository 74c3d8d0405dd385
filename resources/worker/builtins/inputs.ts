// `Inputs`: small form elements whose `value` is what a cell reads through a view.
// Each one announces a new value with a bubbling "input" event.

interface Labelled {
  label?: string;
}

/** The rows shown by a table before it says how many more there are. */
const tableRows = 200;

/** The cell builtin `Inputs`. */
export const Inputs = {
  /** A table of rows (objects or arrays); its value is the data itself. */
  table(data: unknown, options: Labelled & { columns?: string[]; rows?: number } = {}): HTMLElement {
    const rows = toRows(data);
    const columns = options.columns ?? columnsOf(data, rows);
    const form = labelled('qv-input qv-table', options.label);
    const scroller = document.createElement('div');
    scroller.className = 'qv-table-scroll';
    const table = document.createElement('table');
    const head = table.createTHead().insertRow();
    for (const column of columns) {
      const th = document.createElement('th');
      th.textContent = column;
      head.append(th);
    }
    const body = table.createTBody();
    const limit = Math.max(0, options.rows ?? tableRows);
    for (const row of rows.slice(0, limit)) {
      const tr = body.insertRow();
      for (const column of columns) {
        const td = tr.insertCell();
        const cell = Array.isArray(row) ? row[Number(column)] : (row as Record<string, unknown>)?.[column];
        td.textContent = cellText(cell);
        if (typeof cell === 'number' || typeof cell === 'bigint') td.className = 'qv-number';
      }
    }
    scroller.append(table);
    form.append(scroller);
    const footer = document.createElement('div');
    footer.className = 'qv-table-footer';
    footer.textContent = rows.length > limit ? `${rows.length.toLocaleString('en')} rows (first ${limit} shown)` : `${rows.length.toLocaleString('en')} row${rows.length === 1 ? '' : 's'}`;
    form.append(footer);
    return withValue(form, () => data);
  },

  /** A slider over [min, max]. */
  range([min, max]: [number, number] = [0, 1], options: Labelled & { value?: number; step?: number } = {}): HTMLElement {
    const form = labelled('qv-input qv-range', options.label);
    const input = document.createElement('input');
    input.type = 'range';
    input.min = String(min);
    input.max = String(max);
    input.step = options.step === undefined ? 'any' : String(options.step);
    input.value = String(options.value ?? (min + max) / 2);
    const output = document.createElement('output');
    const show = () => (output.textContent = input.value);
    input.addEventListener('input', show);
    show();
    form.append(input, output);
    return withValue(form, () => input.valueAsNumber, (v) => {
      input.value = String(v);
      show();
    });
  },

  /** A one-line text field. */
  text(options: Labelled & { value?: string; placeholder?: string } = {}): HTMLElement {
    const form = labelled('qv-input qv-text', options.label);
    const input = document.createElement('input');
    input.type = 'text';
    input.value = options.value ?? '';
    if (options.placeholder) input.placeholder = options.placeholder;
    form.append(input);
    return withValue(form, () => input.value, (v) => (input.value = String(v)));
  },

  /** A drop-down list; its value is the chosen option. */
  select(choices: readonly unknown[] = [], options: Labelled & { value?: unknown; format?: (v: unknown) => string } = {}): HTMLElement {
    const form = labelled('qv-input qv-select', options.label);
    const select = document.createElement('select');
    const format = options.format ?? ((v: unknown) => String(v));
    choices.forEach((choice, i) => select.add(new Option(format(choice), String(i), false, choice === options.value)));
    form.append(select);
    return withValue(form, () => choices[select.selectedIndex], (v) => (select.selectedIndex = choices.indexOf(v)));
  },

  /** A set of check boxes; its value is the list of the checked options. */
  checkbox(choices: readonly unknown[] = [], options: Labelled & { value?: readonly unknown[]; format?: (v: unknown) => string } = {}): HTMLElement {
    const form = labelled('qv-input qv-checkbox', options.label);
    const format = options.format ?? ((v: unknown) => String(v));
    const boxes = choices.map((choice) => {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = options.value?.includes(choice) ?? false;
      label.append(box, ` ${format(choice)}`);
      form.append(label);
      return box;
    });
    return withValue(form, () => choices.filter((_, i) => boxes[i].checked), (v) => {
      boxes.forEach((box, i) => (box.checked = (v as unknown[]).includes(choices[i])));
    });
  },

  /** A button; its value counts the clicks, or is what `reduce` makes of each click. */
  button(content: string | Node = '≡', options: Labelled & { value?: unknown; reduce?: (value: unknown) => unknown } = {}): HTMLElement {
    const form = labelled('qv-input qv-button', options.label);
    const button = document.createElement('button');
    button.type = 'button';
    button.append(content);
    let value: unknown = options.value ?? 0;
    const reduce = options.reduce ?? ((v: unknown) => (Number(v) || 0) + 1);
    button.addEventListener('click', () => {
      value = reduce(value);
      form.dispatchEvent(new Event('input', { bubbles: true }));
    });
    form.append(button);
    return withValue(form, () => value, (v) => (value = v));
  },
};

function labelled(className: string, label: string | undefined): HTMLFormElement {
  const form = document.createElement('form');
  form.className = className;
  form.addEventListener('submit', (event) => event.preventDefault());
  if (label !== undefined) {
    const span = document.createElement('span');
    span.className = 'qv-label';
    span.textContent = label;
    form.append(span);
  }
  return form;
}

function withValue(element: HTMLElement, get: () => unknown, set?: (value: unknown) => void): HTMLElement {
  Object.defineProperty(element, 'value', {
    configurable: true,
    get,
    set: set
      ? (value: unknown) => {
          set(value);
        }
      : undefined,
  });
  return element;
}

function toRows(data: unknown): unknown[] {
  if (Array.isArray(data)) return data;
  if (data && typeof data === 'object' && Symbol.iterator in data) return [...(data as Iterable<unknown>)];
  return [];
}

function columnsOf(data: unknown, rows: unknown[]): string[] {
  const declared = (data as { columns?: unknown } | null)?.columns;
  if (Array.isArray(declared) && declared.every((c) => typeof c === 'string')) return declared;
  const names = new Set<string>();
  for (const row of rows.slice(0, tableRows)) {
    if (Array.isArray(row)) row.forEach((_, i) => names.add(String(i)));
    else if (row && typeof row === 'object') for (const key of Object.keys(row)) names.add(key);
  }
  return [...names];
}

function cellText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? 'Invalid Date' : value.toISOString();
  if (value instanceof Uint8Array) return `<${value.length} bytes>`;
  // Nested values of Arrow and Parquet rows may hold BigInts, which JSON cannot write.
  if (typeof value === 'object') return JSON.stringify(value, (_key, v) => (typeof v === 'bigint' ? String(v) : v)) ?? String(value);
  return String(value);
}
