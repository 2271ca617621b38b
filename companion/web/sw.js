const CACHE='@SHELL_CACHE_NAME@';
const SHELL=['/','/sw.js','/manifest.webmanifest','/icon-192-v2.png','/icon-512-v2.png','/icon-maskable-512-v2.png','/icon-180-v2.png','/codec/operator.jpg','/codec/agent.jpg'];
// The three shell files that change with the desk are fetched first and
// cached as a fallback, so an installed app is never held on an old page by
// its own cache; the pictures never change under one name.
const NETWORK_FIRST=new Set(['/','/sw.js','/manifest.webmanifest']);
const ICON='/icon-192-v2.png';

self.addEventListener('install',(event)=>{
  event.waitUntil(caches.open(CACHE).then((cache)=>cache.addAll(SHELL)).catch(()=>{}));
  self.skipWaiting();
});

self.addEventListener('activate',(event)=>{
  event.waitUntil(
    caches.keys()
      .then((names)=>Promise.all(names.filter((name)=>name!==CACHE).map((name)=>caches.delete(name))))
      .then(()=>self.clients.claim()));
});

function storeCopy(request,response){
  if(!response||!response.ok)return;
  const copy=response.clone();
  caches.open(CACHE).then((cache)=>cache.put(request,copy)).catch(()=>{});
}

function networkFirst(request,fallback){
  return fetch(request).then((response)=>{
    storeCopy(fallback,response);
    return response;
  }).catch(()=>caches.match(fallback).then((hit)=>hit||Response.error()));
}

function cacheFirst(request){
  return caches.match(request).then((hit)=>hit||fetch(request).then((response)=>{
    storeCopy(request,response);
    return response;
  }));
}

self.addEventListener('fetch',(event)=>{
  const request=event.request;
  if(request.method!=='GET')return;
  if(request.mode==='navigate'){
    event.respondWith(fetch(request).catch(()=>caches.match('/').then((hit)=>hit||Response.error())));
    return;
  }
  const url=new URL(request.url);
  if(url.origin!==self.location.origin||!SHELL.includes(url.pathname))return;
  if(NETWORK_FIRST.has(url.pathname)){
    event.respondWith(networkFirst(request,url.pathname));
  }else{
    event.respondWith(cacheFirst(request));
  }
});

function askActions(ask){
  const options=Array.isArray(ask.options)?ask.options.slice(0,2):[];
  return options.map((option,index)=>({action:'ans:'+index,title:String(option)}));
}

self.addEventListener('push',(event)=>{
  let data={title:'Vessarin',body:''};
  if(event.data){
    const text=event.data.text();
    try{
      const parsed=JSON.parse(text);
      if(parsed&&typeof parsed==='object'&&!Array.isArray(parsed)){
        data=Object.assign(data,parsed);
      }else{
        data.body=text;
      }
    }catch(_){
      data.body=text;
    }
  }
  if(data.cancel&&data.cancel.id!==undefined){
    const tag='ask-'+data.cancel.id;
    event.waitUntil(self.registration.getNotifications({tag}).then((shown)=>{
      shown.forEach((n)=>{if(n.tag===tag)n.close();});
    }));
    return;
  }
  const options={
    body:data.body||'',
    icon:ICON,
    badge:ICON,
    tag:'halvicor',
    renotify:true,
    lang:'en',
    timestamp:Date.now(),
    vibrate:[40],
  };
  if(data.ask&&data.ask.id!==undefined){
    options.tag='ask-'+data.ask.id;
    options.renotify=true;
    options.requireInteraction=true;
    options.vibrate=[70,40,70];
    options.data={ask:data.ask};
    options.actions=askActions(data.ask);
  }
  event.waitUntil(self.registration.showNotification(data.title||'Vessarin',options));
});

// The question again after a failed answer, with its buttons, so the reply
// is never lost silently.
function showAskAgain(ask,note){
  const options=Array.isArray(ask.options)?ask.options:[];
  return self.registration.showNotification('Vessarin — '+note,{
    body:options.join(' · '),
    tag:'ask-'+ask.id,
    data:{ask},
    actions:askActions(ask),
    requireInteraction:true,
    icon:ICON,
    badge:ICON,
  });
}

// A token used up or replaced (401) or an answer no run waits for (409)
// will never be taken: offering the buttons again would loop for ever.
function showNotDelivered(ask){
  return self.registration.showNotification('Vessarin',{
    body:'Not delivered — open Vessarin to answer this question.',
    tag:'ask-'+ask.id,
    icon:ICON,
    badge:ICON,
  });
}

function answerFromNotification(notification,action){
  const ask=notification.data.ask;
  const index=Number(action.slice(4));
  const options=Array.isArray(ask.options)?ask.options:[];
  const text=Number.isInteger(index)&&index>=0&&index<options.length?String(options[index]):'';
  notification.close();
  return fetch('/push/answer',{
    method:'POST',
    headers:{'Content-Type':'application/json'},
    body:JSON.stringify({id:ask.id,token:ask.token,text}),
  }).then((response)=>{
    if(response.ok){
      return self.registration.showNotification('Vessarin',{
        body:'Answered: '+text+' ✓',
        tag:'ask-'+ask.id,
        icon:ICON,
        badge:ICON,
        silent:true,
      });
    }
    if(response.status===401||response.status===409)return showNotDelivered(ask);
    return showAskAgain(ask,'Couldn\'t send — tap to answer again');
  },()=>showAskAgain(ask,'Offline — tap to answer again'));
}

function focusOrOpen(notification){
  notification.close();
  return self.clients.matchAll({type:'window',includeUncontrolled:true}).then((windows)=>{
    for(const client of windows){
      if('focus' in client)return client.focus();
    }
    return self.clients.openWindow('/');
  });
}

function onNotificationClick(event){
  const notification=event.notification;
  const action=event.action||'';
  const ask=notification.data&&notification.data.ask;
  if(action.startsWith('ans:')&&ask){
    event.waitUntil(answerFromNotification(notification,action));
    return;
  }
  event.waitUntil(focusOrOpen(notification));
}

self.addEventListener('notificationclick',onNotificationClick);
