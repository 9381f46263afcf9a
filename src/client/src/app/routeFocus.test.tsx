import { useState } from 'react';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { Link, MemoryRouter, Outlet, Route, Routes, useLocation, useNavigate, useParams } from 'react-router-dom';
import { useRouteFocus, useRouteHeading } from './routeFocus';

// A frame like the app's: a sidebar of links, a list page with a detail beside it whose
// heading comes once its record is in, and a page that changes its address from a select.
let showDetail: (() => void) | null = null;

function Layout() {
  useRouteFocus();
  return (
    <>
      <nav>
        <Link to="/console">控制台</Link>
        <Link to="/tasks">任务</Link>
        <Link to="/clips/a">审片</Link>
        <Link to="/prep">筹备</Link>
      </nav>
      <Outlet />
    </>
  );
}

function Page({ title }: { title: string }) {
  const heading = useRouteHeading();
  return (
    <h1 ref={heading} tabIndex={-1}>
      {title}
    </h1>
  );
}

function TaskList() {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const open = pathname.split('/')[2];
  const heading = useRouteHeading(!open);
  const [tasks, setTasks] = useState(['a']);
  return (
    <>
      <h1 ref={heading} tabIndex={-1}>
        分镜·出片
      </h1>
      {tasks.map((t) => (
        <div key={t}>
          <button type="button" onClick={() => navigate(`/tasks/${t}`)}>
            {`任务 ${t}`}
          </button>
          <button
            type="button"
            onClick={() => {
              setTasks([]);
              navigate('/tasks', { replace: true });
            }}
          >
            删除
          </button>
        </div>
      ))}
      <Outlet />
    </>
  );
}

function TaskDetail() {
  const { id } = useParams();
  const [loaded, setLoaded] = useState(false);
  showDetail = () => setLoaded(true);
  const heading = useRouteHeading();
  return loaded ? (
    <h2 ref={heading} tabIndex={-1}>
      {`工作区 ${id}`}
    </h2>
  ) : (
    <p>加载中…</p>
  );
}

let showWork: (() => void) | null = null;

/** A page that heads itself while it loads; the loaded heading replaces that one. */
function Work() {
  const [loaded, setLoaded] = useState(false);
  showWork = () => setLoaded(true);
  return loaded ? (
    <Page title="工作区 w" />
  ) : (
    <section>
      <Page title="加载任务…" />
    </section>
  );
}

/** A button that is disabled while its request runs, then opens the page it made. */
function Start() {
  const navigate = useNavigate();
  const [busy, setBusy] = useState(false);
  return (
    <button
      type="button"
      disabled={busy}
      onClick={() => {
        setBusy(true);
        queueMicrotask(() => navigate('/works/w'));
      }}
    >
      开始生产
    </button>
  );
}

function Review() {
  const { id } = useParams();
  const navigate = useNavigate();
  const heading = useRouteHeading();
  return (
    <>
      <h1 ref={heading} tabIndex={-1}>{`审片 ${id}`}</h1>
      <select aria-label="切换审片任务" value={id} onChange={(e) => navigate(`/clips/${e.target.value}`)}>
        <option value="a">a</option>
        <option value="b">b</option>
      </select>
    </>
  );
}

function Redirect({ to }: { to: string }) {
  const navigate = useNavigate();
  const [done, setDone] = useState(false);
  if (!done) {
    setDone(true);
    queueMicrotask(() => navigate(to, { replace: true }));
  }
  return null;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route element={<Layout />}>
          <Route path="/console" element={<Page title="选题·投料" />} />
          <Route path="/tasks" element={<TaskList />}>
            <Route path=":id" element={<TaskDetail />} />
          </Route>
          <Route path="/clips" element={<Redirect to="/clips/a" />} />
          <Route path="/prep" element={<Start />} />
          <Route path="/works/:id" element={<Work />} />
          <Route path="/clips/:id" element={<Review />} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
}

const focused = () => document.activeElement;

describe('route focus', () => {
  it('leaves the first load alone, then gives each opened page its heading', async () => {
    renderAt('/console');
    expect(focused()).toBe(document.body);
    const link = screen.getByRole('link', { name: '任务' });
    link.focus();
    fireEvent.click(link);
    expect(focused()).toBe(screen.getByRole('heading', { name: '分镜·出片' }));
  });

  it('a redirect of the first load moves nothing', async () => {
    renderAt('/clips');
    await act(async () => {});
    expect(screen.getByRole('heading', { name: '审片 a' })).toBeTruthy();
    expect(focused()).toBe(document.body);
  });

  it('an item opened beside its list gives the focus to the detail heading once that is shown', async () => {
    renderAt('/tasks');
    const open = screen.getByRole('button', { name: '任务 a' });
    open.focus();
    fireEvent.click(open);
    // The list stays, its heading does not take the focus while the detail loads.
    expect(focused()).toBe(open);
    act(() => showDetail?.());
    expect(focused()).toBe(screen.getByRole('heading', { name: '工作区 a' }));
  });

  it('a page that heads itself while it loads has the focus with the route, and its loaded heading takes it over', async () => {
    renderAt('/console');
    fireEvent.click(screen.getByRole('link', { name: '筹备' }));
    const start = screen.getByRole('button', { name: '开始生产' });
    start.focus();
    fireEvent.click(start);
    await act(async () => {});
    expect(focused()).toBe(screen.getByRole('heading', { name: '加载任务…' }));
    act(() => showWork?.());
    expect(focused()).toBe(screen.getByRole('heading', { name: '工作区 w' }));
  });

  it('a key pressed while the page loads keeps the focus where the user takes it', async () => {
    renderAt('/tasks');
    fireEvent.click(screen.getByRole('button', { name: '任务 a' }));
    const open = screen.getByRole('button', { name: '任务 a' });
    open.focus();
    fireEvent.keyDown(open, { key: 'Tab' });
    act(() => showDetail?.());
    expect(focused()).toBe(open);
  });

  it.each([
    ['after opening it', '/console'],
    ['opened by the first load', '/tasks/a'],
  ])('deleting the open item (%s) sends the focus, gone with its button, to the list heading', async (_how, start) => {
    renderAt(start);
    if (start === '/console') {
      fireEvent.click(screen.getByRole('link', { name: '任务' }));
      fireEvent.click(screen.getByRole('button', { name: '任务 a' }));
    }
    act(() => showDetail?.());
    const remove = screen.getByRole('button', { name: '删除' });
    remove.focus();
    fireEvent.keyDown(remove, { key: 'Enter' });
    fireEvent.click(remove);
    await act(async () => {});
    expect(screen.queryByRole('button', { name: '删除' })).toBeNull();
    expect(focused()).toBe(screen.getByRole('heading', { name: '分镜·出片' }));
  });

  it('an address changed from a select keeps the focus in the select', async () => {
    renderAt('/console');
    fireEvent.click(screen.getByRole('link', { name: '审片' }));
    const select = screen.getByRole('combobox', { name: '切换审片任务' });
    select.focus();
    fireEvent.change(select, { target: { value: 'b' } });
    expect(screen.getByRole('heading', { name: '审片 b' })).toBeTruthy();
    expect(focused()).toBe(select);
  });
});
