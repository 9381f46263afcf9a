// The page surface the browser tests use, over a WebDriver session of the real shell.
// It keeps the names and waiting rules of the chromium target's page and locators
// (auto-waiting actions, `waitFor` states, `waitForFunction`) so one test file runs on
// both; what WebDriver cannot do (network interception, init scripts, media emulation)
// throws, and the tests that need it are skipped on this target.
import fs from 'node:fs';
import path from 'node:path';
import { Key, Origin } from 'selenium-webdriver';
import { isVisibleElement, resolveSteps } from './locator-engine.mjs';

const DEFAULT_TIMEOUT = 30_000;
const POLL_MS = 100;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const ENGINE = `const resolveSteps = ${resolveSteps.toString()};\nconst isVisibleElement = ${isVisibleElement.toString()};\n`;

const asMatch = (value, exact = false) =>
  value instanceof RegExp ? { regex: { source: value.source, flags: value.flags } } : { value: String(value), exact };

const KEYS = {
  Enter: Key.ENTER,
  Escape: Key.ESCAPE,
  Tab: Key.TAB,
  ArrowRight: Key.ARROW_RIGHT,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  Backspace: Key.BACK_SPACE,
  Delete: Key.DELETE,
  PageUp: Key.PAGE_UP,
  PageDown: Key.PAGE_DOWN,
  Home: Key.HOME,
  End: Key.END,
  Space: Key.SPACE,
  Control: Key.CONTROL,
  Shift: Key.SHIFT,
  Alt: Key.ALT,
  Meta: Key.META,
};

/** Key presses as WebDriver actions: "Control+Enter" holds Control while Enter is pressed. */
async function pressKeys(driver, combo) {
  const parts = combo.split('+').map((k) => KEYS[k] ?? k);
  const mods = parts.slice(0, -1);
  const key = parts.at(-1);
  let actions = driver.actions();
  for (const m of mods) actions = actions.keyDown(m);
  actions = actions.keyDown(key).keyUp(key);
  for (const m of mods.reverse()) actions = actions.keyUp(m);
  await actions.perform();
}

// WebKitGTK answers Take Screenshot only after the view paints again, so on a page at rest
// the command never returns. A 1-pixel, nearly transparent dot flickers for a second to
// bring the next paint; it is gone again before the page is looked at further.
const REPAINT = `
  const dot = document.createElement('div');
  dot.setAttribute('aria-hidden', 'true');
  dot.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;opacity:0.01;z-index:2147483647';
  document.documentElement.appendChild(dot);
  let n = 0;
  const tick = () => { dot.style.background = n % 2 ? '#000' : '#fff'; if (++n < 60) requestAnimationFrame(tick); else dot.remove(); };
  requestAnimationFrame(tick);`;

async function screenshotPng(driver, take) {
  await driver.executeScript(REPAINT);
  return Buffer.from(await take(), 'base64');
}

/** Polls `probe` until it answers something truthy; the last error explains a timeout. */
async function poll(what, probe, timeout = DEFAULT_TIMEOUT) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await sleep(POLL_MS);
  }
}

export class ShellLocator {
  constructor(page, steps) {
    this.page = page;
    this.steps = steps;
  }

  #chain(step) {
    return new ShellLocator(this.page, [...this.steps, step]);
  }
  toString() {
    return `locator(${JSON.stringify(this.steps)})`;
  }

  locator(selector, options = {}) {
    let next = this.#chain({ kind: 'css', selector });
    return options.has || options.hasText ? next.filter(options) : next;
  }
  getByTestId(id) {
    return this.#chain({ kind: 'testid', id });
  }
  getByText(text, { exact = false } = {}) {
    return this.#chain({ kind: 'text', match: asMatch(text, exact) });
  }
  getByRole(role, { name, exact = false } = {}) {
    return this.#chain({ kind: 'role', role, name: name === undefined ? null : asMatch(name, exact) });
  }
  getByLabel(text, { exact = false } = {}) {
    return this.#chain({ kind: 'label', match: asMatch(text, exact) });
  }
  getByTitle(text, { exact = false } = {}) {
    return this.#chain({ kind: 'title', match: asMatch(text, exact) });
  }
  getByAltText(text, { exact = false } = {}) {
    return this.#chain({ kind: 'alt', match: asMatch(text, exact) });
  }
  filter({ hasText, hasNotText, has } = {}) {
    return this.#chain({
      kind: 'filter',
      hasText: hasText === undefined ? null : asMatch(hasText),
      hasNotText: hasNotText === undefined ? null : asMatch(hasNotText),
      has: has ? has.steps : null,
    });
  }
  or(other) {
    return this.#chain({ kind: 'or', other: other.steps });
  }
  first() {
    return this.#chain({ kind: 'nth', index: 0 });
  }
  last() {
    return this.#chain({ kind: 'nth', index: -1 });
  }
  nth(index) {
    return this.#chain({ kind: 'nth', index });
  }
  async all() {
    const n = await this.count();
    return Array.from({ length: n }, (_, i) => this.nth(i));
  }

  /** Runs `fn(elements, arg)` in the page on the current matches. */
  async #withElements(fn, arg) {
    return this.page.driver.executeScript(
      `${ENGINE}const els = resolveSteps(arguments[0]); return (${fn}).call(null, els, arguments[1]);`,
      this.steps,
      arg ?? null,
    );
  }

  /** The first match, once attached, as a handle page scripts receive as their element. */
  async elementHandle({ timeout = DEFAULT_TIMEOUT } = {}) {
    return poll(`${this} to be attached`, () => this.#withElements((els) => els[0] ?? null), timeout);
  }
  async count() {
    return this.#withElements((els) => els.length);
  }
  async waitFor({ state = 'visible', timeout = DEFAULT_TIMEOUT } = {}) {
    await poll(`${this} to be ${state}`, () =>
      this.#withElements(
        (els, s) => {
          const el = els[0];
          if (s === 'attached') return !!el;
          if (s === 'detached') return !el;
          if (s === 'hidden') return !el || !isVisibleElement(el);
          return !!el && isVisibleElement(el);
        },
        state,
      ),
    timeout);
  }
  async isVisible() {
    return this.#withElements((els) => !!els[0] && isVisibleElement(els[0]));
  }
  async isDisabled() {
    await this.waitFor({ state: 'attached' });
    return this.#withElements((els) => !!els[0].disabled || els[0].getAttribute('aria-disabled') === 'true');
  }
  async isEnabled() {
    return !(await this.isDisabled());
  }
  async textContent() {
    await this.waitFor({ state: 'attached' });
    return this.#withElements((els) => els[0].textContent);
  }
  async innerText() {
    await this.waitFor({ state: 'attached' });
    return this.#withElements((els) => els[0].innerText);
  }
  async allTextContents() {
    return this.#withElements((els) => els.map((e) => e.textContent));
  }
  async inputValue() {
    await this.waitFor({ state: 'attached' });
    return this.#withElements((els) => els[0].value);
  }
  async getAttribute(name) {
    await this.waitFor({ state: 'attached' });
    return this.#withElements((els, n) => els[0].getAttribute(n), name);
  }
  async evaluate(fn, arg) {
    await this.waitFor({ state: 'attached' });
    return this.#withElements(`(els, a) => (${fn})(els[0], a)`, arg);
  }
  async evaluateAll(fn, arg) {
    return this.#withElements(`(els, a) => (${fn})(els, a)`, arg);
  }

  /** The first match once it is visible (and enabled, for actions that need it). */
  async #actionable({ enabled = true, timeout = DEFAULT_TIMEOUT } = {}) {
    return poll(`${this} to be actionable`, () =>
      this.#withElements(
        (els, needEnabled) => {
          const el = els[0];
          if (!el || !isVisibleElement(el)) return null;
          if (needEnabled && el.disabled) return null;
          return el;
        },
        enabled,
      ),
    timeout);
  }

  async click(options = {}) {
    // A click that lands on another element (an overlay that is going away) is retried.
    await poll(`${this} to take a click`, async () => {
      const el = await this.#actionable(options);
      await el.click();
      return true;
    }, options.timeout ?? DEFAULT_TIMEOUT);
  }
  async dblclick() {
    const el = await this.#actionable();
    await this.page.driver.actions().doubleClick(el).perform();
  }
  async hover() {
    const el = await this.#actionable({ enabled: false });
    await this.page.driver.actions().move({ origin: el }).perform();
  }
  async focus() {
    const el = await this.#actionable({ enabled: false });
    await this.page.driver.executeScript('arguments[0].focus()', el);
  }
  async blur() {
    const el = await this.#actionable({ enabled: false });
    await this.page.driver.executeScript('arguments[0].blur()', el);
  }
  async press(key) {
    await this.focus();
    await pressKeys(this.page.driver, key);
  }
  async dispatchEvent(type) {
    const el = await this.#actionable({ enabled: false });
    await this.page.driver.executeScript(
      'arguments[0].dispatchEvent(new Event(arguments[1], { bubbles: true, cancelable: true }))',
      el,
      type,
    );
  }
  /** Sets the value as typed text would, so the page's input handlers see it. */
  async fill(value) {
    const el = await this.#actionable();
    await this.page.driver.executeScript(
      `const el = arguments[0];
       el.focus();
       const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, arguments[1]);
       el.dispatchEvent(new Event('input', { bubbles: true }));
       el.dispatchEvent(new Event('change', { bubbles: true }));`,
      el,
      String(value),
    );
  }
  /** `value`, `{ label }`, `{ value }` or `{ index }`, as a user picking from the list. */
  async selectOption(choice) {
    const el = await this.#actionable();
    const found = await this.page.driver.executeScript(
      `const [el, c] = arguments;
       const opts = [...el.options];
       const opt = typeof c === 'string' ? opts.find((o) => o.value === c) ?? opts.find((o) => o.label === c)
         : c.index !== undefined ? opts[c.index] : c.label !== undefined ? opts.find((o) => o.label === c.label)
         : opts.find((o) => o.value === c.value);
       if (!opt) return null;
       Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(el, opt.value);
       el.dispatchEvent(new Event('input', { bubbles: true }));
       el.dispatchEvent(new Event('change', { bubbles: true }));
       return opt.value;`,
      el,
      choice,
    );
    if (found === null) throw new Error(`${this}: no option ${JSON.stringify(choice)}`);
    return [found];
  }
  /** Files as paths or `{ name, mimeType, buffer }`, handed to the input as a picker would. */
  async setInputFiles(files) {
    const list = (Array.isArray(files) ? files : [files]).map((f) =>
      typeof f === 'string'
        ? { name: path.basename(f), mimeType: '', data: fs.readFileSync(f).toString('base64') }
        : { name: f.name, mimeType: f.mimeType, data: Buffer.from(f.buffer).toString('base64') },
    );
    await this.waitFor({ state: 'attached' });
    await this.#withElements(
      (els, items) => {
        const input = els[0];
        const dt = new DataTransfer();
        for (const f of items) {
          const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
          dt.items.add(new File([bytes], f.name, { type: f.mimeType }));
        }
        input.files = dt.files;
        input.dispatchEvent(new Event('input', { bubbles: true }));
        input.dispatchEvent(new Event('change', { bubbles: true }));
      },
      list,
    );
  }
  async screenshot({ path: file } = {}) {
    const el = await this.#actionable({ enabled: false });
    const png = await screenshotPng(this.page.driver, () => el.takeScreenshot(true));
    if (file) fs.writeFileSync(file, png);
    return png;
  }
}

const unsupported = (what) => () => {
  throw new Error(`${what} is not available on the real shell (WebDriver has no such command)`);
};

export class ShellPage {
  constructor(driver) {
    this.driver = driver;
    this.keyboard = {
      press: (key) => pressKeys(driver, key),
      type: async (text) => driver.actions().sendKeys(text).perform(),
    };
    this.mouse = {
      move: async (x, y) => driver.actions().move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT }).perform(),
    };
    for (const name of ['route', 'unroute', 'waitForRequest', 'waitForResponse', 'emulateMedia', 'addInitScript', 'on']) {
      this[name] = unsupported(`page.${name}`);
    }
  }

  locator(selector, options) {
    return new ShellLocator(this, []).locator(selector, options);
  }
  getByTestId(id) {
    return new ShellLocator(this, []).getByTestId(id);
  }
  getByText(text, options) {
    return new ShellLocator(this, []).getByText(text, options);
  }
  getByRole(role, options) {
    return new ShellLocator(this, []).getByRole(role, options);
  }
  getByLabel(text, options) {
    return new ShellLocator(this, []).getByLabel(text, options);
  }
  getByTitle(text, options) {
    return new ShellLocator(this, []).getByTitle(text, options);
  }
  getByAltText(text, options) {
    return new ShellLocator(this, []).getByAltText(text, options);
  }

  async goto(url) {
    // A new route of the document already open is a fragment change, as a link would make
    // it; WebDriver's navigation would load the whole document again, racing what follows.
    const target = new URL(url);
    const current = new URL(await this.driver.getCurrentUrl());
    if (target.hash && target.href.split('#')[0] === current.href.split('#')[0]) {
      await this.driver.executeScript('location.hash = arguments[0]', target.hash);
      return;
    }
    await this.driver.get(url);
  }
  async reload() {
    await this.driver.navigate().refresh();
  }
  async url() {
    return this.driver.getCurrentUrl();
  }
  async title() {
    return this.driver.getTitle();
  }
  /** Runs `fn(arg)` in the page and answers its (awaited) result. */
  async evaluate(fn, arg) {
    const reply = await this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       Promise.resolve().then(() => (${fn})(arguments[0]))
         .then((value) => done({ value: value === undefined ? null : value }), (e) => done({ error: String(e && e.stack || e) }));`,
      arg ?? null,
    );
    if (reply.error) throw new Error(`page script failed: ${reply.error}`);
    return reply.value;
  }
  async waitForFunction(fn, arg, { timeout = DEFAULT_TIMEOUT } = {}) {
    return poll(`${String(fn).slice(0, 120)}`, () => this.evaluate(fn, arg), timeout);
  }
  async waitForTimeout(ms) {
    await sleep(ms);
  }
  async screenshot({ path: file } = {}) {
    const png = await screenshotPng(this.driver, () => this.driver.takeScreenshot());
    if (file) fs.writeFileSync(file, png);
    return png;
  }
}
