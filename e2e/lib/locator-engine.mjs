// Resolves a chain of locator steps to elements inside the page. The function's source is
// sent with every WebDriver script, so it must not close over anything. Matching follows the
// chromium target's rules closely enough for these tests: whitespace-normalised text,
// case-insensitive substrings unless `exact`, regular expressions as given.
export function resolveSteps(steps) {
  const norm = (s) => String(s ?? '').replace(/\s+/g, ' ').trim();
  const matcher = (m) => {
    if (m && m.regex) {
      const re = new RegExp(m.regex.source, m.regex.flags);
      return (text) => re.test(norm(text));
    }
    if (m.exact) return (text) => norm(text) === norm(m.value);
    const want = norm(m.value).toLowerCase();
    return (text) => norm(text).toLowerCase().includes(want);
  };
  const hidden = (el) => {
    if (!el.isConnected) return true;
    if (typeof el.checkVisibility === 'function') return !el.checkVisibility({ visibilityProperty: true });
    const style = getComputedStyle(el);
    return style.display === 'none' || style.visibility === 'hidden';
  };
  const ownText = (el) => {
    if (el instanceof HTMLInputElement && ['button', 'submit', 'reset'].includes(el.type)) return el.value;
    return el.textContent;
  };
  const descendants = (root) => [...(root.querySelectorAll ? root.querySelectorAll('*') : [])];
  const byText = (root, m) => {
    const test = matcher(m);
    return descendants(root).filter((el) => {
      if (['SCRIPT', 'STYLE', 'TEMPLATE', 'HEAD', 'TITLE'].includes(el.tagName)) return false;
      if (!test(ownText(el))) return false;
      // The innermost element that still holds the whole match.
      return ![...el.children].some((c) => test(ownText(c)));
    });
  };
  const IMPLICIT = [
    ['button', 'button, input[type=button], input[type=submit], input[type=reset], input[type=image], summary'],
    ['link', 'a[href], area[href]'],
    ['heading', 'h1, h2, h3, h4, h5, h6'],
    ['dialog', 'dialog'],
    ['checkbox', 'input[type=checkbox]'],
    ['radio', 'input[type=radio]'],
    ['slider', 'input[type=range]'],
    ['spinbutton', 'input[type=number]'],
    ['combobox', 'select:not([multiple])'],
    ['listbox', 'select[multiple]'],
    ['option', 'option'],
    ['textbox', 'textarea, input:not([type]), input[type=text], input[type=email], input[type=search], input[type=tel], input[type=url]'],
    ['img', 'img:not([alt=""])'],
    ['list', 'ul, ol'],
    ['listitem', 'li'],
    ['navigation', 'nav'],
    ['main', 'main'],
    ['progressbar', 'progress'],
    ['row', 'tr'],
    ['cell', 'td'],
    ['table', 'table'],
    ['status', 'output'],
  ];
  const roleOf = (el) => {
    const explicit = el.getAttribute('role');
    if (explicit) return explicit.trim().split(/\s+/)[0];
    for (const [role, sel] of IMPLICIT) if (el.matches(sel)) return role;
    return null;
  };
  const labelsText = (el) => {
    const ids = el.getAttribute('aria-labelledby');
    if (ids) return ids.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? '').join(' ');
    const aria = el.getAttribute('aria-label');
    if (aria) return aria;
    if (el.labels && el.labels.length) return [...el.labels].map((l) => l.textContent).join(' ');
    return null;
  };
  const contentName = (el) => {
    let out = '';
    for (const node of el.childNodes) {
      if (node.nodeType === Node.TEXT_NODE) out += node.textContent;
      else if (node.nodeType === Node.ELEMENT_NODE) {
        if (node.getAttribute('aria-hidden') === 'true' || hidden(node)) continue;
        const aria = node.getAttribute('aria-label');
        if (aria) out += ` ${aria} `;
        else if (node.tagName === 'IMG') out += ` ${node.getAttribute('alt') ?? ''} `;
        else out += ` ${contentName(node)} `;
      }
    }
    return out;
  };
  const accessibleName = (el, role) => {
    const labelled = labelsText(el);
    if (labelled !== null && norm(labelled)) return labelled;
    if (el.tagName === 'IMG') return el.getAttribute('alt') ?? el.getAttribute('title') ?? '';
    if (el instanceof HTMLInputElement && ['button', 'submit', 'reset'].includes(el.type)) return el.value;
    const fromContent = ['button', 'link', 'heading', 'tab', 'option', 'cell', 'row', 'listitem', 'menuitem', 'checkbox', 'radio', 'switch'];
    if (fromContent.includes(role)) {
      const text = contentName(el);
      if (norm(text)) return text;
    }
    return el.getAttribute('title') ?? el.getAttribute('placeholder') ?? '';
  };
  const byRole = (root, role, name) => {
    const test = name ? matcher(name) : null;
    return descendants(root).filter((el) => {
      if (roleOf(el) !== role) return false;
      if (el.closest('[aria-hidden="true"]') || hidden(el)) return false;
      return !test || test(accessibleName(el, role));
    });
  };
  const byLabel = (root, m) => {
    const test = matcher(m);
    return descendants(root).filter((el) => {
      const text = labelsText(el);
      return text !== null && test(text);
    });
  };
  const byAttr = (root, attr, m) => {
    const test = matcher(m);
    return descendants(root).filter((el) => el.hasAttribute(attr) && test(el.getAttribute(attr)));
  };
  const unique = (els) => [...new Set(els)].sort((a, b) =>
    a === b ? 0 : a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1);
  const run = (chain) => {
    let set = [document];
    for (const step of chain) {
      switch (step.kind) {
        case 'css': set = unique(set.flatMap((r) => [...r.querySelectorAll(step.selector)])); break;
        case 'testid': set = unique(set.flatMap((r) => [...r.querySelectorAll(`[data-testid="${CSS.escape(step.id)}"]`)])); break;
        case 'text': set = unique(set.flatMap((r) => byText(r, step.match))); break;
        case 'role': set = unique(set.flatMap((r) => byRole(r, step.role, step.name))); break;
        case 'label': set = unique(set.flatMap((r) => byLabel(r, step.match))); break;
        case 'title': set = unique(set.flatMap((r) => byAttr(r, 'title', step.match))); break;
        case 'alt': set = unique(set.flatMap((r) => byAttr(r, 'alt', step.match))); break;
        case 'filter': {
          if (step.hasText) {
            const test = matcher(step.hasText);
            set = set.filter((el) => test(el.textContent));
          }
          if (step.hasNotText) {
            const test = matcher(step.hasNotText);
            set = set.filter((el) => !test(el.textContent));
          }
          if (step.has) {
            const inner = run(step.has);
            set = set.filter((el) => inner.some((i) => el !== i && el.contains(i)));
          }
          break;
        }
        case 'nth': {
          const i = step.index < 0 ? set.length + step.index : step.index;
          set = set[i] ? [set[i]] : [];
          break;
        }
        case 'or': set = unique([...set, ...run(step.other)]); break;
        default: throw new Error(`unknown locator step ${step.kind}`);
      }
    }
    return set.filter((el) => el !== document);
  };
  return run(steps);
}

/** Whether an element is visible as the chromium target counts it: a box and not hidden. */
export function isVisibleElement(el) {
  if (!el || !el.isConnected) return false;
  const style = getComputedStyle(el);
  if (style.visibility !== 'visible') return false;
  const box = el.getBoundingClientRect();
  return box.width > 0 && box.height > 0;
}
