// Timing a route change in the page, shared by the benches that click through the sidebar.

/**
 * What shows that a page is ready: every selector matches an element, and the first match
 * reads `text` where one is given. Data, not code: the page's content-security policy
 * allows no code made from text.
 * @typedef {{ selector: string, text?: string }[]} ReadyWhen
 */

/**
 * Clicks the sidebar entry that reads `navText` and resolves with the milliseconds until
 * `ready` holds in the page and two frames have been drawn after it.
 * @param {ReadyWhen} ready
 */
export async function switchTime(page, navText, ready) {
  return page.evaluate(
    ([text, conditions]) =>
      new Promise((resolve, reject) => {
        const isReady = () =>
          conditions.every(({ selector, text: want }) => {
            const el = document.querySelector(selector);
            return el !== null && (want === undefined || want === null || el.textContent === want);
          });
        const link = [...document.querySelectorAll('aside nav a')].find((a) => a.textContent.includes(text));
        if (!link) return reject(new Error(`no nav entry ${text}`));
        const t0 = performance.now();
        const check = () => {
          if (!isReady()) return void setTimeout(check, 0);
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
        };
        link.click();
        check();
      }),
    [navText, ready],
  );
}

/** The console is shown: its message list or its composer. */
export const CONSOLE_SHOWN = [{ selector: '[data-testid="message-list"], textarea' }];

/** The task list shows the count of `n` tasks. */
export const taskCountShown = (n) => [{ selector: '[data-testid="task-count"]', text: `${n} 个任务` }];

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
