// Steps of the console that several browser tests take.

/** The last question card of a kind, once one of its buttons takes a click. */
export async function openCard(page, kind, wait) {
  const card = page.locator(`[data-testid="ask-card"][data-kind="${kind}"]`).last();
  await card.waitFor(wait);
  await page.waitForFunction(
    (k) => {
      const cards = document.querySelectorAll(`[data-testid="ask-card"][data-kind="${k}"]`);
      const last = cards[cards.length - 1];
      return last && [...last.querySelectorAll('button')].some((b) => !b.disabled);
    },
    kind,
    wait,
  );
  return card;
}
