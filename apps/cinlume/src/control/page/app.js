'use strict';
// The control page: polls the studio's figures, shows its preview, sends changes. Every request
// carries the session's token, taken from this page's own address.
const TOKEN = new URLSearchParams(location.search).get('token') || '';
const PREVIEW_INTERVAL_MS = 250;
const STATE_INTERVAL_MS = 500;
let view = 'after';
let editing = null;  // the control being dragged: figures do not overwrite it meanwhile

const $ = (id) => document.getElementById(id);

function api(path) {
  return path + (path.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(TOKEN);
}

async function send(change) {
  try {
    const res = await fetch(api('/api/change'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(change),
    });
    if (!res.ok) showMessage(await res.text(), true);
  } catch (e) {
    showMessage('The studio did not answer', true);
  }
}

function showMessage(text, error) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('error', !!error);
}

// The preview: the next picture is asked for once the last one is shown.
function nextPreview() {
  const img = $('preview');
  const url = api('/api/preview.jpg?view=' + view + '&n=' + Date.now());
  const next = () => setTimeout(nextPreview, PREVIEW_INTERVAL_MS);
  const probe = new Image();
  probe.onload = () => { img.src = probe.src; next(); };
  probe.onerror = () => setTimeout(nextPreview, 1000);
  probe.src = url;
}

function setView(v) {
  view = v;
  $('view-after').classList.toggle('on', v === 'after');
  $('view-before').classList.toggle('on', v === 'before');
}

const STAGE_COLOURS = { capture: '#9aa0a6', framing: '#3d6df2', gaze: '#f2b33d', finish: '#5bd17a' };

// Stage latencies of the recent frames, stacked.
function drawPlot(stages) {
  const canvas = $('plot');
  const ctx = canvas.getContext('2d');
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  const n = stages.capture.length;
  if (n === 0) return;
  for (const name of ['capture', 'framing', 'gaze', 'finish']) {
    const mean = stages[name].reduce((a, b) => a + b, 0) / n;
    $('mean-' + name).textContent = mean.toFixed(2) + ' ms';
  }
  let max = 1;
  for (let i = 0; i < n; ++i) {
    max = Math.max(max, stages.capture[i] + stages.framing[i] + stages.gaze[i] + stages.finish[i]);
  }
  const w = canvas.width / 180;
  for (let i = 0; i < n; ++i) {
    let y = canvas.height;
    for (const name of ['capture', 'framing', 'gaze', 'finish']) {
      const h = (stages[name][i] / max) * (canvas.height - 14);
      ctx.fillStyle = STAGE_COLOURS[name];
      ctx.fillRect(i * w, y - h, Math.max(w - 0.5, 1), h);
      y -= h;
    }
  }
  ctx.fillStyle = '#e6e6e6';
  ctx.font = '11px sans-serif';
  ctx.fillText(max.toFixed(1) + ' ms', 4, 11);
}

function showState(s) {
  $('frame').textContent = s.frame;
  $('fps').textContent = s.fps.toFixed(1);
  $('latency').textContent = s.latency_ms.toFixed(1);
  $('face').textContent = s.face;
  $('gaze-state').textContent = s.gaze_state;
  $('cameraman').textContent = s.cameraman;
  const set = (id, prop, value) => { if (editing !== id) $(id)[prop] = value; };
  set('look', 'value', s.look);
  $('look').querySelector('option[value=file]').disabled = !s.has_file;
  set('gaze', 'checked', s.gaze);
  set('gaze_strength', 'value', s.gaze_strength);
  set('framing', 'checked', s.framing);
  set('framing_zoom', 'value', s.framing_zoom);
  set('framing_speed', 'value', s.framing_speed);
  set('framing_dead_zone', 'value', s.framing_dead_zone);
  set('detector', 'value', s.detector);
  set('skin', 'checked', s.skin);
  set('relight', 'checked', s.relight);
  const rec = $('record');
  rec.classList.toggle('recording', s.recording);
  rec.textContent = s.recording ? 'Stop recording (' + s.frames_recorded + ')' : 'Record';
  rec.dataset.recording = s.recording ? '1' : '0';
  if (s.last_error) showMessage(s.last_error, true);
  else if (s.last_change) showMessage(s.last_change, false);
  drawPlot(s.stages);
}

async function pollState() {
  try {
    const res = await fetch(api('/api/state'));
    if (!res.ok) throw new Error(String(res.status));
    showState(await res.json());
    $('status').textContent = 'live';
    $('status').classList.add('live');
  } catch (e) {
    $('status').textContent = 'not connected';
    $('status').classList.remove('live');
  }
  setTimeout(pollState, STATE_INTERVAL_MS);
}

function wire() {
  $('view-after').onclick = () => setView('after');
  $('view-before').onclick = () => setView('before');
  for (const id of ['look', 'detector']) {
    $(id).onchange = () => send({ [id]: $(id).value });
  }
  for (const id of ['gaze', 'framing', 'skin', 'relight']) {
    $(id).onchange = () => send({ [id]: $(id).checked });
  }
  for (const id of ['gaze_strength', 'framing_zoom', 'framing_speed', 'framing_dead_zone']) {
    const el = $(id);
    el.oninput = () => { editing = id; };
    el.onchange = () => { editing = null; send({ [id]: Number(el.value) }); };
  }
  $('snapshot').onclick = () => send({ snapshot: true });
  $('record').onclick = () => send({ recording: $('record').dataset.recording !== '1' });
}

wire();
pollState();
nextPreview();
