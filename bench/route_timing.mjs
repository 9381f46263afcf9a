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
  return (await switchMarks(page, navText, { ready })).ready;
}

/**
 * Like `switchTime`, for several moments of one change: resolves, once every mark holds,
 * with the milliseconds until each held and two frames were drawn after it.
 * @param {Record<string, ReadyWhen>} marks
 * @returns {Promise<Record<string, number>>}
 */
export async function switchMarks(page, navText, marks) {
  return page.evaluate(
    ([text, wanted]) =>
      new Promise((resolve, reject) => {
        const holds = (conditions) =>
          conditions.every(({ selector, text: want }) => {
            const el = document.querySelector(selector);
            return el !== null && (want === undefined || want === null || el.textContent === want);
          });
        const link = [...document.querySelectorAll('aside nav a')].find((a) => a.textContent.includes(text));
        if (!link) return reject(new Error(`no nav entry ${text}`));
        const waiting = new Map(Object.entries(wanted));
        const times = {};
        let drawing = 0;
        const t0 = performance.now();
        const check = () => {
          for (const [name, conditions] of waiting) {
            if (!holds(conditions)) continue;
            waiting.delete(name);
            drawing++;
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                times[name] = performance.now() - t0;
                if (--drawing === 0 && waiting.size === 0) resolve(times);
              }),
            );
          }
          if (waiting.size > 0) setTimeout(check, 0);
        };
        link.click();
        check();
      }),
    [navText, marks],
  );
}

/** The console is shown: its message list or its composer. */
export const CONSOLE_SHOWN = [{ selector: '[data-testid="message-list"], textarea' }];

/** The task list shows the count of `n` tasks. */
export const taskCountShown = (n) => [{ selector: '[data-testid="task-count"]', text: `${n} 个任务` }];

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
